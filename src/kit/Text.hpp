#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Text measured as people see it: "characters" are extended grapheme clusters.
struct Text {
  static bool isValidUTF8(std::string_view text);
  // Invalid UTF-8 sequences replaced by U+FFFD; valid text comes back unchanged.
  static std::string repairUTF8(std::string_view text);
  // The number of user-perceived characters.
  static std::size_t characterCount(std::string_view utf8);
  // The first `count` user-perceived characters (the whole text when it is shorter).
  static std::string prefixCharacters(std::string_view utf8, std::size_t count);
  // The longest run of whole leading characters that is at most `maxBytes` long.
  static std::string_view prefixWithinBytes(std::string_view utf8, std::size_t maxBytes);

  // What a screen shows of a text that another device chose (a name, a link, a text): laying
  // out a whole megabyte of it stalls the window for seconds, and nobody reads past a few
  // lines. The item itself is delivered whole; only what is shown is cut.
  static constexpr std::size_t previewCharacters = 300;
  static constexpr std::size_t previewBytes = 2048;
  // The text when it has at most `maxCharacters` characters in at most `maxBytes` bytes; else
  // its leading whole characters and "…", together within both bounds (a first character
  // longer than that leaves the ellipsis alone). Reads no further into the text than that.
  static std::string preview(std::string_view utf8, std::size_t maxCharacters = previewCharacters,
                             std::size_t maxBytes = previewBytes);
  // The text without the leading and trailing scalars for which `trimmed` holds.
  static std::string_view trimScalars(std::string_view utf8, bool (*trimmed)(char32_t));
  // Valid UTF-8 text without what another device could use to hide or disguise text: control
  // characters (newlines among them), line and paragraph separators, and format characters
  // (bidirectional marks, overrides and isolates, zero-width spaces, the byte-order mark,
  // tags), except a zero-width joiner between two emoji, which joins them into one.
  static std::string withoutControls(std::string_view utf8);
  // The text cut into its user-perceived characters, in order.
  static std::vector<std::string_view> characters(std::string_view utf8);
  // Orders two texts as the user's language sorts them, ignoring case (but not accents):
  // negative, zero or positive as `a` goes before, with or after `b`.
  static int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b);
};

}  // namespace velto
