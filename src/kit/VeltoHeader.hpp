#pragma once

#include <string>
#include <string_view>

namespace velto {

// Header names of the peer protocol, and the percent-encoding of the device name.
struct VeltoHeader {
  static constexpr std::string_view id = "X-Velto-Id";
  static constexpr std::string_view name = "X-Velto-Name";
  static constexpr std::string_view platform = "X-Velto-Platform";
  static constexpr std::string_view authorization = "Authorization";

  // Every byte outside the RFC 3986 unreserved set becomes "%XX" (uppercase hex).
  static std::string encodeName(std::string_view name);
  // The decoded name, or the value as received when an escape is malformed or the bytes are not UTF-8.
  static std::string decodeName(std::string_view value);
};

}  // namespace velto
