#include "kit/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace velto {
namespace {

// Boundaries of the extended grapheme clusters of valid UTF-8 text, as byte offsets: the
// start and the end of each of the first `limit` characters (of all of them by default).
// Only as much of the text is read as those characters take.
std::vector<std::size_t> characterBoundaries(std::string_view utf8,
                                             std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::size_t> bounds{0};
  if (utf8.empty() || limit == 0) return bounds;
  // ASCII, the usual file name: every byte is a character of its own, except CR LF, which is one.
  const std::string_view ahead = utf8.substr(0, limit < utf8.size() ? limit + 1 : utf8.size());
  if (std::all_of(ahead.begin(), ahead.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
      ahead.find("\r\n") == std::string_view::npos) {
    const std::size_t count = std::min(limit, utf8.size());
    bounds.reserve(count + 1);
    for (std::size_t i = 1; i <= count; ++i) bounds.push_back(i);
    return bounds;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  // Costly to make and not safe to share between threads: one per thread.
  thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode made = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), made));
    return U_FAILURE(made) ? nullptr : std::move(it);
  }();
  icu::BreakIterator* it = iterator.get();
  if (U_FAILURE(status) || !it) {
    utext_close(text);
    // Without ICU data every code point counts as one character.
    for (std::size_t i = 1; i <= utf8.size() && bounds.size() <= limit; ++i)
      if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) bounds.push_back(i);
    return bounds;
  }
  it->setText(text, status);
  for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE && bounds.size() <= limit; pos = it->next())
    bounds.push_back(static_cast<std::size_t>(pos));
  utext_close(text);
  return bounds;
}

// The end of the code point that holds byte `offset` (the text's size when it is shorter).
std::size_t codePointEndAfter(std::string_view utf8, std::size_t offset) {
  if (offset >= utf8.size()) return utf8.size();
  std::size_t end = offset + 1;
  while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
  return end;
}

}  // namespace

bool Text::isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string Text::repairUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size() + 8);
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) out.append("\xEF\xBF\xBD");
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string_view Text::trimScalars(std::string_view utf8, bool (*trimmed)(char32_t)) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t begin = 0;
  auto end = static_cast<int32_t>(utf8.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (!trimmed(static_cast<char32_t>(c))) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (!trimmed(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string Text::withoutControls(std::string_view utf8) {
  const std::string text = repairUTF8(utf8);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  const auto isEmoji = [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) != 0; };
  // What a joiner follows: the last emoji kept, through its presentation selector and skin tone.
  const auto joinsAfter = [](UChar32 c) { return c == 0xFE0F || u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) != 0; };
  std::string out;
  bool afterEmoji = false;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const auto type = u_charType(c);
    bool keep = type != U_CONTROL_CHAR && type != U_FORMAT_CHAR && type != U_LINE_SEPARATOR &&
                type != U_PARAGRAPH_SEPARATOR;
    if (c == 0x200D && afterEmoji && i < length) {
      int32_t next = i;
      UChar32 following;
      U8_NEXT(bytes, next, length, following);
      keep = isEmoji(following);
    }
    if (!keep) {
      afterEmoji = false;
      continue;
    }
    out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    afterEmoji = isEmoji(c) || (afterEmoji && joinsAfter(c));
  }
  return out;
}

std::vector<std::string_view> Text::characters(std::string_view utf8) {
  std::vector<std::string_view> out;
  const auto bounds = characterBoundaries(utf8);
  for (std::size_t i = 1; i < bounds.size(); ++i) out.push_back(utf8.substr(bounds[i - 1], bounds[i] - bounds[i - 1]));
  return out;
}

std::size_t Text::characterCount(std::string_view utf8) { return characterBoundaries(utf8).size() - 1; }

std::string Text::prefixCharacters(std::string_view utf8, std::size_t count) {
  const auto bounds = characterBoundaries(utf8, count);
  if (count + 1 > bounds.size()) return std::string(utf8);
  return std::string(utf8.substr(0, bounds[count]));
}

std::string_view Text::prefixWithinBytes(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  // Whether a character ends at `maxBytes` depends on the code point that begins there, and on
  // nothing after it.
  const auto window = utf8.substr(0, codePointEndAfter(utf8, maxBytes));
  std::size_t end = 0;
  for (const auto bound : characterBoundaries(window, maxBytes + 1)) {
    if (bound > maxBytes) break;
    end = bound;
  }
  return utf8.substr(0, end);
}

std::string Text::preview(std::string_view utf8, std::size_t maxCharacters, std::size_t maxBytes) {
  constexpr std::string_view ellipsis = "\u2026";
  const auto window = utf8.substr(0, codePointEndAfter(utf8, maxBytes));
  const auto bounds = characterBoundaries(window, maxCharacters + 1);
  if (utf8.size() <= maxBytes && bounds.size() <= maxCharacters + 1) return std::string(utf8);
  // Room for the ellipsis, which counts as a character of its own.
  const std::size_t keptBytes = maxBytes > ellipsis.size() ? maxBytes - ellipsis.size() : 0;
  std::size_t end = 0;
  for (std::size_t i = 1; i < bounds.size() && i < maxCharacters && bounds[i] <= keptBytes; ++i) end = bounds[i];
  std::string shown(utf8.substr(0, end));
  shown += ellipsis;
  return shown;
}

int Text::compareLocalizedCaseInsensitive(std::string_view a, std::string_view b) {
  // A collator is costly to make and not safe to share between threads: one per thread, for
  // the locale of the process.
  thread_local const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale (ICU's "en_US_POSIX") orders by code point, capitals first: no language's
    // order, so the root one instead.
    const auto& locale = icu::Locale::getDefault();
    const bool posix = std::string_view(locale.getVariant()) == "POSIX";
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return order;
  }
  return a.compare(b);
}

}  // namespace velto
