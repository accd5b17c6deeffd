/*
 * Turns byte counts, dates, fractions and folder paths into the English text the views show. The
 * functions keep no state; the current time and the home folder are passed in, so the same
 * arguments give the same text.
 */
#include "ui/design/Formatting.hpp"

#include <array>
#include <cmath>

namespace velto {
namespace {

QString plural(long long count, const char* singular, const char* pluralForm) {
  return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : pluralForm);
}

}  // namespace

QString formatFileSize(std::int64_t bytes) {
  if (bytes < 0) {
    // A negative count only comes from a peer's nonsense; show it, do not overflow on it.
    const std::uint64_t magnitude = std::uint64_t(-(bytes + 1)) + 1;
    // Adding 1 before negating keeps INT64_MIN from overflowing. Its magnitude is one more than a
    // signed value can hold, so it is capped at INT64_MAX.
    return QLatin1Char('-') + formatFileSize(std::int64_t(std::min<std::uint64_t>(magnitude, INT64_MAX)));
  }
  if (bytes < 1000) return plural(bytes, "byte", "bytes");
  struct Unit {
    const char* name;
    int decimals;
  };
  static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
  long double value = static_cast<long double>(bytes) / 1000;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const long double scale = std::pow(10.0L, units[i].decimals);
    long double rounded = std::round(value * scale) / scale;
    // The test uses the rounded value, so 999,999 bytes is not shown as "1000 KB": 999.999 rounds
    // to 1000, moves on as 0.999999 and comes out as "1 MB". The last unit has no successor and
    // takes whatever is left.
    if (rounded >= 1000 && i + 1 < units.size()) {
      value /= 1000;
      continue;
    }
    QString number = QString::number(double(rounded), 'f', units[i].decimals);
    // Zeros are dropped only behind a decimal point, so "1.50" becomes "1.5" while "100" keeps its
    // zeros.
    if (number.contains(QLatin1Char('.'))) {
      while (number.endsWith(QLatin1Char('0'))) number.chop(1);
      if (number.endsWith(QLatin1Char('.'))) number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[i].name);
  }
  return {};
}

QString formatRelativeDate(const QDateTime& date, const QDateTime& now) {
  const qint64 offset = date.secsTo(now);  // positive: in the past
  const bool past = offset >= 0;
  const qint64 seconds = past ? offset : -offset;
  constexpr qint64 minute = 60, hour = 3600, day = 86400;
  auto phrase = [past](const QString& amount) {
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
  };
  auto named = [past](const char* before, const char* ahead) { return QLatin1String(past ? before : ahead); };
  if (seconds < 1) return QStringLiteral("now");
  if (seconds < minute) return phrase(plural(seconds, "second", "seconds"));
  if (seconds < hour) return phrase(plural(seconds / minute, "minute", "minutes"));
  if (seconds < day) return phrase(plural(seconds / hour, "hour", "hours"));
  // Days are full spans of 24 hours, not calendar dates: 23 hours back across midnight still reads
  // "23 hours ago", and 47 hours reads "yesterday".
  const qint64 days = seconds / day;
  if (days < 7) return days == 1 ? named("yesterday", "tomorrow") : phrase(plural(days, "day", "days"));
  if (days < 30) return days / 7 == 1 ? named("last week", "next week") : phrase(plural(days / 7, "week", "weeks"));
  if (days < 365) {
    // Months count as 30 days and years as 365, both rounded down: 59 days is "last month", 60 is
    // "2 months ago" and 364 is "12 months ago".
    const qint64 months = std::max<qint64>(1, days / 30);
    return months == 1 ? named("last month", "next month") : phrase(plural(months, "month", "months"));
  }
  const qint64 years = days / 365;
  return years == 1 ? named("last year", "next year") : phrase(plural(years, "year", "years"));
}

int percentOf(double fraction) {
  // Written as a negation so that NaN, which fails every comparison, gives 0 and does not reach
  // the cast.
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return 100;
  return static_cast<int>(fraction * 100);
}

QString formatFolder(const std::filesystem::path& folder, const std::filesystem::path& home) {
  const auto trimmed = [](const std::filesystem::path& path) {
    // Normalising works on the text alone: the disk is not consulted and symbolic links stay as
    // they are.
    std::string text = path.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  const std::string shown = trimmed(folder);
  const std::string base = trimmed(home);
  // An empty home would match every absolute path, and a home of "/" would show the root as "~".
  if (home.is_absolute() && base != "/") {
    if (shown == base) return QStringLiteral("~");
    // The added slash keeps a sibling such as "/home/ab" from counting as inside "/home/a".
    if (shown.starts_with(base + '/')) return QStringLiteral("~") + QString::fromStdString(shown.substr(base.size()));
  }
  return QString::fromStdString(shown);
}

}  // namespace velto
