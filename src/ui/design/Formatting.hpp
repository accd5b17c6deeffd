#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>

namespace velto {

// Text of the core and of peers (UTF-8) as Qt's.
inline QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// A byte count as file sizes are shown: "0 bytes", "1 byte", "999 bytes", then decimal units
// ("2 KB", "1.5 MB", "1.25 GB"): whole kilobytes, megabytes to one decimal, larger units to
// two, trailing zeros dropped; a value that rounds to 1000 moves to the next unit.
QString formatFileSize(std::int64_t bytes);

// How long ago (or how far ahead) `date` is from `now`, in words: "now", "5 seconds ago",
// "1 minute ago", "3 hours ago", "yesterday", "4 days ago", "last week", "2 weeks ago",
// "last month", "3 months ago", "last year", "2 years ago"; ahead: "in 5 minutes",
// "tomorrow", "next week" and so on.
QString formatRelativeDate(const QDateTime& date, const QDateTime& now);

// The whole percent of a fraction, truncated: 0.999 gives 99. Values below 0 or not a
// number give 0, above 1 give 100.
int percentOf(double fraction);

// A folder as a person reads it: inside `home` as "~/Téléchargements" ("~" for home itself),
// elsewhere its whole path.
QString formatFolder(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace velto
