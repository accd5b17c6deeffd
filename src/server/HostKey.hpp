#pragma once

#include <compare>
#include <string>
#include <string_view>

#include <asio/ip/address.hpp>

namespace velto {

// The host a connection comes from, as the receiver counts what one sender may hold: an IPv4
// address, or the /64 prefix of an IPv6 address, since one IPv6 host may take any number of
// the addresses of its /64 (an IPv4 peer that reaches a dual-stack socket, as an IPv4-mapped
// address, is its IPv4 address). Written "192.0.2.7" or "2001:db8:1:2::/64"; empty when the
// address is unknown.
class HostKey {
 public:
  HostKey() = default;
  static HostKey of(const asio::ip::address& address);
  // From an address's text; text that is no address is its own key.
  static HostKey of(std::string_view address);

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const HostKey&, const HostKey&) = default;
  friend auto operator<=>(const HostKey&, const HostKey&) = default;

 private:
  explicit HostKey(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace velto
