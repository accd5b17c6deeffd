#pragma once

#include <compare>
#include <string>
#include <string_view>

#include <asio/ip/address.hpp>

namespace velto {

// The host a connection comes from, as the receiver counts what one sender may hold: its
// address (an IPv4 peer that reaches a dual-stack socket, as an IPv4-mapped address, is its
// IPv4 address; a link-local IPv6 address is one per interface, since the same address on two
// links is two machines). Its `network` is what a ceiling above the shares counts: the /64 of
// an IPv6 address, since one IPv6 machine may take any number of the addresses of its /64,
// and the address itself for IPv4. Written "192.0.2.7", "2001:db8:1:2::10" and
// "fe80::1%2" (the interface's index), networks "2001:db8:1:2::/64" and "fe80::/64%2"; empty
// when the address is unknown.
class HostKey {
 public:
  HostKey() = default;
  static HostKey of(const asio::ip::address& address);
  // From an address's text; text that is no address is its own key and network.
  static HostKey of(std::string_view address);

  const std::string& text() const { return text_; }
  const std::string& network() const { return network_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const HostKey& a, const HostKey& b) { return a.text_ == b.text_; }
  friend auto operator<=>(const HostKey& a, const HostKey& b) { return a.text_ <=> b.text_; }

 private:
  HostKey(std::string text, std::string network) : text_(std::move(text)), network_(std::move(network)) {}

  std::string text_;
  std::string network_;
};

}  // namespace velto
