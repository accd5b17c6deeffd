#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/HostPort.hpp"

namespace velto {

// The URLs of a peer's routes: its base URL and the route's path.
struct PeerRoute {
  // The base URL of the address with "/" and the path; none for an address that makes no URL.
  static std::optional<std::string> url(const HostPort& at, std::string_view path);
  // Text for one path segment: every byte but letters, digits, "-", ".", "_" and "~" as "%XX",
  // so that an id from a peer cannot add segments, a query or a fragment, or break the
  // request line. An ordinary id stays as it is.
  static std::string segment(std::string_view text);
};

}  // namespace velto
