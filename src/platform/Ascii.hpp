#pragma once

#include <string>
#include <string_view>

namespace velto {

// Case folding of ASCII letters only, whatever the locale: ids, header names, schemes and
// tokens are ASCII, and every other byte (UTF-8 included) stays as it is.
struct Ascii {
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  static std::string lowercase(std::string_view text);
  static std::string uppercase(std::string_view text);
  static bool equalsIgnoringCase(std::string_view a, std::string_view b);
  // The text without the spaces and tabs around it (a header value's optional whitespace).
  static std::string_view trimmedBlanks(std::string_view text);
};

}  // namespace velto
