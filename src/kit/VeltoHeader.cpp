/*
 * Percent-encodes a name byte by byte for a header and reverses it, where decoding yields either
 * the whole name or the value untouched, never a mix.
 */
#include "kit/VeltoHeader.hpp"

#include "kit/Text.hpp"
#include "platform/Hex.hpp"

namespace velto {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string VeltoHeader::encodeName(std::string_view name) {
  // A name that is not valid UTF-8 has no encoding of its characters.
  if (!Text::isValidUTF8(name)) return {};
  std::string out;
  out.reserve(name.size() * 3);
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // A character of several bytes takes an escape for each: "é" (C3 A9) becomes "%C3%A9".
      Hex::append(out, c, Hex::Letters::upper);
    }
  }
  return out;
}

std::string VeltoHeader::decodeName(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // An escape needs two characters after the "%": "%41" at index 0 passes as 2 < 3, while "%4"
    // returns the value as it came.
    if (i + 2 >= value.size()) return std::string(value);
    const int high = Hex::digitValue(value[i + 1]);
    const int low = Hex::digitValue(value[i + 2]);
    if (high < 0 || low < 0) return std::string(value);
    out.push_back(static_cast<char>((high << 4) | low));
    i += 2;
  }
  // Checked on the finished bytes, as one character may span several escapes.
  if (!Text::isValidUTF8(out)) return std::string(value);
  return out;
}

}  // namespace velto
