#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velto {

// A browsed DNS-SD service, as the browser found it: what the endpoint resolver later turns into
// a HostPort. Two sightings of one peer through different interfaces, or under different instance
// names, are different endpoints. A plain value; discovery fills it from Avahi's browse results.
struct ServiceEndpoint {
  // Which IP protocol the service was seen over.
  enum class Protocol { unspecified, ipv4, ipv6 };
  static constexpr std::int32_t anyInterface = -1;

  std::string name;    // the service's instance name
  std::string type;    // "_velto._tcp"
  std::string domain;  // "local"
  std::int32_t interfaceIndex = anyInterface;
  Protocol protocol = Protocol::unspecified;

  bool operator==(const ServiceEndpoint&) const = default;
};

}  // namespace velto

template <>
struct std::hash<velto::ServiceEndpoint> {
  std::size_t operator()(const velto::ServiceEndpoint& value) const noexcept;
};
