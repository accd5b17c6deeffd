#include <gtest/gtest.h>

#include <string>

#include "https/HostKey.hpp"

namespace velto {
namespace {

// One host is one address, a link-local one on one interface; its network is the /64 of an
// IPv6 address (on that interface, for a link-local one), and the address itself for IPv4.
TEST(HostKey, AnAddressWithinItsNetwork) {
  const struct {
    std::string address;
    std::string host;
    std::string network;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7"},  // an IPv4 peer on a dual-stack socket
      {"2001:db8:1:2::10", "2001:db8:1:2::10", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::10", "2001:db8:1:3::10", "2001:db8:1:3::/64"},
      {"fe80::1%1", "fe80::1%1", "fe80::/64%1"},
      {"fe80::1%2", "fe80::1%2", "fe80::/64%2"},
      {"fe80::2%1", "fe80::2%1", "fe80::/64%1"},
      {"::1", "::1", "::/64"},
      {"", "", ""},
      {"not an address", "not an address", "not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostKey::of(c.address).text(), c.host) << c.address;
    EXPECT_EQ(HostKey::of(c.address).network(), c.network) << c.address;
  }

  EXPECT_EQ(HostKey::of(asio::ip::make_address("2001:db8:1:2::abcd")), HostKey::of("2001:db8:1:2::abcd"));
  EXPECT_NE(HostKey::of("2001:db8:1:2::1"), HostKey::of("2001:db8:1:2::2"));
  EXPECT_EQ(HostKey::of("2001:db8:1:2::1").network(), HostKey::of("2001:db8:1:2::2").network());
  EXPECT_NE(HostKey::of("fe80::1%1"), HostKey::of("fe80::1%2")) << "one address on two links is two machines";
  EXPECT_NE(HostKey::of("192.0.2.7"), HostKey::of("192.0.2.8"));
  EXPECT_TRUE(HostKey().empty());
}

}  // namespace
}  // namespace velto
