/*
 * Reduces an address to a host string and a network string; text is parsed first and then takes
 * the same path, so both forms give equal keys.
 */
#include "https/HostKey.hpp"

#include <algorithm>

namespace velto {

HostKey HostKey::of(const asio::ip::address& address) {
  if (address.is_v4()) {
    auto text = address.to_v4().to_string();
    return HostKey(text, text);
  }
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return of(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
  auto bytes = v6.to_bytes();
  // The interface by its index, never its name: names come and go, and need a system call.
  std::string scope;
  if (v6.is_link_local()) scope.append("%").append(std::to_string(v6.scope_id()));
  // Rebuilt from the bytes alone, the address has scope id 0, so to_string adds no suffix of its
  // own.
  auto text = asio::ip::address_v6(bytes).to_string();
  text.append(scope);
  // Clears the lower 64 bits: 2001:db8:0:7::15 gives 2001:db8:0:7::/64.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  auto network = asio::ip::address_v6(bytes).to_string();
  network.append("/64").append(scope);
  return HostKey(std::move(text), std::move(network));
}

HostKey HostKey::of(std::string_view address) {
  if (address.empty()) return {};
  std::error_code error;
  const auto parsed = asio::ip::make_address(std::string(address), error);
  if (error) return HostKey(std::string(address), std::string(address));
  return of(parsed);
}

}  // namespace velto
