/*
 * Builds a peer's https base URL from its host and port, giving none when either is unfit for a
 * URL, and converts the pair to and from JSON and into a hash.
 */
#include "kit/HostPort.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "kit/Hashing.hpp"

namespace velto {
namespace {

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The host as it goes between "https://" and ":port", or none.
std::optional<std::string> urlHost(const std::string& host) {
  // A colon marks the host as IPv6: isUnreserved refuses one in any other host.
  if (host.find(':') != std::string::npos) {
    const auto percent = host.find('%');
    const auto address = host.substr(0, percent);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return std::nullopt;
    std::string bracketed = "[" + address;
    if (percent != std::string::npos) {
      const auto zone = host.substr(percent + 1);
      if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) { return isUnreserved(c) || c == '%'; }))
        return std::nullopt;
      // The zone's delimiter is escaped here and any "%" inside the zone below: "fe80::1%eth0"
      // becomes "[fe80::1%25eth0]".
      bracketed += "%25";
      for (const char c : zone) bracketed += c == '%' ? std::string("%25") : std::string(1, c);
    }
    return bracketed + "]";
  }
  const auto name = host.substr(0, host.find('%'));
  if (name.empty() || !std::all_of(name.begin(), name.end(), isUnreserved)) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> HostPort::baseURL() const {
  if (port < 0 || port > 65535) return std::nullopt;
  const auto urlHostText = urlHost(host);
  if (!urlHostText) return std::nullopt;
  return "https://" + *urlHostText + ":" + std::to_string(port);
}

Json toJSON(const HostPort& value) { return Json{{"host", value.host}, {"port", value.port}}; }

bool fromJSON(const Json& json, HostPort& out) {
  // The host is read first, so on false `out` may already hold a new host. The port's range is not
  // checked until baseURL.
  return json.is_object() && json::requiredString(json, "host", out.host) && json::requiredInt64(json, "port", out.port);
}

}  // namespace velto

std::size_t std::hash<velto::HostPort>::operator()(const velto::HostPort& value) const noexcept {
  // Mixes the same two fields that the defaulted == compares, so equal values hash alike.
  std::size_t seed = 0;
  velto::hashMix(seed, std::hash<std::string>{}(value.host));
  velto::hashMix(seed, std::hash<std::int64_t>{}(value.port));
  return seed;
}
