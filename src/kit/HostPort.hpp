#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/Json.hpp"

namespace velto {

// The address of a peer's receiver, as the endpoint resolver finds it or as a known device's last
// host and port give it; every request to a peer starts from its `baseURL`. A plain value.
struct HostPort {
  // An IPv4 address, an IPv6 address (optionally with "%" and a zone: the interface name), or a
  // host name; never bracketed.
  std::string host;
  std::int64_t port = 0;

  // "https://" + host + ":" + port, with no path and no trailing "/": an IPv6 host bracketed
  // with each "%" written "%25" (the zone as RFC 6874 writes it), any other host cut before its
  // first "%". None when that makes no valid URL (a host that is neither an IP address nor made
  // of letters, digits, "-", ".", "_" and "~", or a port outside 0 to 65535): the request then
  // fails as one to an unreachable peer.
  std::optional<std::string> baseURL() const;

  bool operator==(const HostPort&) const = default;
};

// {"host": string, "port": integer}, both required.
Json toJSON(const HostPort& value);
bool fromJSON(const Json& json, HostPort& out);

}  // namespace velto

template <>
struct std::hash<velto::HostPort> {
  std::size_t operator()(const velto::HostPort& value) const noexcept;
};
