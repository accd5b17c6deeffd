/*
 * Reduces a peer's address, binary or text, to the key its connections are counted under.
 */
#include "server/HostKey.hpp"

#include <algorithm>

namespace velto {

HostKey HostKey::of(const asio::ip::address& address) {
  if (address.is_v4()) return HostKey(address.to_v4().to_string());
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return HostKey(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string());
  auto bytes = v6.to_bytes();
  // Clears the low 64 bits, so 2001:db8:1:2::5 and 2001:db8:1:2::9 share one key.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return HostKey(asio::ip::address_v6(bytes).to_string() + "/64");
}

HostKey HostKey::of(std::string_view address) {
  if (address.empty()) return {};
  std::error_code error;
  const auto parsed = asio::ip::make_address(std::string(address), error);
  // Unparsable text is kept verbatim, not rejected.
  if (error) return HostKey(std::string(address));
  return of(parsed);
}

}  // namespace velto
