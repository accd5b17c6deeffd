#include <gtest/gtest.h>

#include <string>

#include "server/HostKey.hpp"

namespace velto {
namespace {

// One host: an IPv4 address, or every address of an IPv6 /64.
TEST(HostKey, AnIPv4AddressOrAnIPv6Slash64) {
  const struct {
    std::string address;
    std::string host;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 peer on a dual-stack socket
      {"2001:db8:1:2::10", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::10", "2001:db8:1:3::/64"},
      {"fe80::1%1", "fe80::/64"},
      {"::1", "::/64"},
      {"", ""},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostKey::of(c.address).text(), c.host) << c.address;

  EXPECT_EQ(HostKey::of(asio::ip::make_address("2001:db8:1:2::abcd")), HostKey::of("2001:db8:1:2:1:2:3:4"));
  EXPECT_NE(HostKey::of("2001:db8:1:2::1"), HostKey::of("2001:db8:1:3::1"));
  EXPECT_NE(HostKey::of("192.0.2.7"), HostKey::of("192.0.2.8"));
  EXPECT_TRUE(HostKey().empty());
}

}  // namespace
}  // namespace velto
