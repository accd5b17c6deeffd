/*
 * Checks how a host and a port become an https base URL, and which fields make two addresses or
 * two nearby devices the same. HostPort is taken through its URL form, its JSON form, and its
 * equality and hash. NearbyDevice is tested by changing one field at a time, its service
 * endpoint's fields included, and comparing the copies directly and inside an unordered set.
 */
#include "kit/HostPort.hpp"
#include "kit/NearbyDevice.hpp"
#include "kit/ServiceEndpoint.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velto {
namespace {

// The text is split at its first "%". An IPv6 host keeps the rest as its zone, so "fe80::1%veth%1"
// has the zone "veth%1", written "%25veth%251" inside the brackets; an IPv4 host or a name drops
// it. A missing host, or an IPv6 zone that is empty, gives no URL.
TEST(HostPort, BaseURL) {
  struct Case {
    std::string host;
    // Wider than a port needs, so that -1 and 65536 reach the range check as they are instead of
    // wrapping; 0 and 65535 are both accepted.
    std::int64_t port;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"192.0.2.10", 48217, "https://192.0.2.10:48217"},
      {"192.0.2.10%en0", 48217, "https://192.0.2.10:48217"},
      {"fe80::1c2b:3aff:fe4d:5e6f%en0", 48217, "https://[fe80::1c2b:3aff:fe4d:5e6f%25en0]:48217"},
      {"2001:db8::12", 48217, "https://[2001:db8::12]:48217"},
      {"::1", 1, "https://[::1]:1"},
      {"::ffff:192.0.2.1", 443, "https://[::ffff:192.0.2.1]:443"},
      // Every "%" of a zone is written "%25".
      {"fe80::1%veth%1", 80, "https://[fe80::1%25veth%251]:80"},
      // A name keeps everything before its first "%".
      {"studio.local", 48217, "https://studio.local:48217"},
      {"studio.local%wlan0%x", 48217, "https://studio.local:48217"},
      {"Mac-mini_2~x", 0, "https://Mac-mini_2~x:0"},
      {"192.0.2.10", 65535, "https://192.0.2.10:65535"},
      // Hosts and ports that make no URL, or one that would reach somewhere else.
      {"", 48217, std::nullopt},
      {"%en0", 48217, std::nullopt},
      {"evil.example/x?", 48217, std::nullopt},
      {"user@evil.example", 48217, std::nullopt},
      {"exa mple.local", 48217, std::nullopt},
      {"host\r\nX-Injected: 1", 48217, std::nullopt},
      {"Jörg.local", 48217, std::nullopt},
      {"[2001:db8::12]", 48217, std::nullopt},
      {"fe80::zz", 48217, std::nullopt},
      {"2001:db8::12%", 48217, std::nullopt},
      {"fe80::1%en0]/x", 48217, std::nullopt},
      {"192.0.2.10", -1, std::nullopt},
      {"192.0.2.10", 65536, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPort(c.host, c.port).baseURL(), c.url) << c.host << " port " << c.port;
}

TEST(HostPort, JSONFormEqualityAndHashing) {
  const HostPort address{"fe80::1%en0", 48217};
  // The JSON form keeps the zone's "%" as typed; only the URL form escapes it.
  EXPECT_EQ(json::encode(toJSON(address)), R"({"host":"fe80::1%en0","port":48217})");
  EXPECT_EQ(json::decode<HostPort>(R"({"port":48217,"host":"fe80::1%en0","extra":true})"), address);
  for (const char* text : {R"({"host":"a"})", R"({"port":1})", R"({"host":1,"port":1})", R"({"host":"a","port":"1"})",
                           R"({"host":"a","port":null})", "[]"})
    EXPECT_FALSE(json::decode<HostPort>(text)) << text;

  // Equal whatever made them; unequal as soon as either field differs.
  EXPECT_EQ(address, (HostPort{std::string("fe80::1%") + "en0", 48217}));
  EXPECT_NE(address, (HostPort{"fe80::1%en1", 48217}));
  EXPECT_NE(address, (HostPort{"fe80::1%en0", 48218}));
  const std::unordered_set<HostPort> set{address, HostPort{"fe80::1%en0", 48217}, HostPort{"192.0.2.1", 48217}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(NearbyDevice, EveryFieldTakesPartInEqualityAndHashing) {
  const NearbyDevice device{std::string(64, 'a'), "Studio", DevicePlatform::macos,
                            ServiceEndpoint{"Studio", "_velto._tcp", "local", 2, ServiceEndpoint::Protocol::ipv4}};
  // Copies the device and applies one change, so that each entry differs from it in exactly one
  // field.
  const auto changed = [&](auto change) {
    auto copy = device;
    change(copy);
    return copy;
  };
  const std::vector<NearbyDevice> others{
      changed([](auto& d) { d.id = std::string(64, 'b'); }),
      changed([](auto& d) { d.name = "Studio 2"; }),
      changed([](auto& d) { d.platform = DevicePlatform::windows; }),
      // The same peer seen through another interface, over another protocol, or renamed by a
      // name conflict is another endpoint.
      changed([](auto& d) { d.endpoint.interfaceIndex = 3; }),
      changed([](auto& d) { d.endpoint.protocol = ServiceEndpoint::Protocol::ipv6; }),
      changed([](auto& d) { d.endpoint.name = "Studio (2)"; }),
      changed([](auto& d) { d.endpoint.type = "_other._tcp"; }),
      changed([](auto& d) { d.endpoint.domain = "example"; }),
  };
  // The second element is an untouched copy, which must hash and compare as equal and so be
  // dropped.
  std::unordered_set<NearbyDevice> set{device, changed([](auto&) {})};
  EXPECT_EQ(set.size(), 1u);
  for (const auto& other : others) {
    EXPECT_NE(device, other);
    set.insert(other);
  }
  // The set drops an entry equal to one it holds, so 9 entries for 8 changes show that the changed
  // copies also differ from one another.
  EXPECT_EQ(set.size(), others.size() + 1);

  // A list whose only change is one entry's endpoint has changed.
  EXPECT_NE((std::vector<NearbyDevice>{device}), (std::vector<NearbyDevice>{others[3]}));
}

}  // namespace
}  // namespace velto
