/*
 * Applies the one-letter folds of the header to whole strings, compares without regard to case,
 * and trims blanks by narrowing a view.
 */
#include "platform/Ascii.hpp"

namespace velto {

std::string Ascii::lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

std::string Ascii::uppercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = upper(c);
  return out;
}

bool Ascii::equalsIgnoringCase(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view Ascii::trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Still points into the caller's characters, which must outlive it.
  return text;
}

}  // namespace velto
