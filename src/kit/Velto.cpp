#include "kit/Velto.hpp"

#include <algorithm>
#include <cctype>

#include "platform/Ascii.hpp"
#include "platform/Hex.hpp"

namespace velto {
namespace {

bool isSchemeStart(unsigned char c) { return std::isalpha(c) != 0; }
bool isSchemeChar(unsigned char c) { return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.'; }
bool isHexDigit(unsigned char c) { return Hex::digitValue(static_cast<char>(c)) >= 0; }

// Characters that may stand in a URI reference (RFC 3986: unreserved, reserved and "%").
bool isURIChar(unsigned char c) {
  if (std::isalnum(c) != 0) return true;
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// A URI in the sense of RFC 3986: a scheme, ":" and the rest made only of URI characters,
// with every "%" starting a two-digit escape. Returns the scheme, or none when the text is no URI.
std::optional<std::string> parseScheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = text.substr(0, colon);
  if (!isSchemeStart(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) { return isSchemeChar(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!isURIChar(c)) return std::nullopt;
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      if (!isHexDigit(static_cast<unsigned char>(text[i + 1])) || !isHexDigit(static_cast<unsigned char>(text[i + 2])))
        return std::nullopt;
      i += 2;
    }
  }
  return Ascii::lowercase(scheme);
}

}  // namespace

std::optional<std::string> Velto::webURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto scheme = parseScheme(*text);
  if (!scheme) return std::nullopt;
  if (*scheme == "http" || *scheme == "https") return *text;
  return std::nullopt;
}

}  // namespace velto
