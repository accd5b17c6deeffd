#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kit/DevicePlatform.hpp"
#include "kit/ServiceEndpoint.hpp"

namespace velto {

// One peer as the browser sees it on the local network; screens list these, and the hub resolves
// `endpoint` to a HostPort to reach it. Lists identify an entry by `id`, but equality takes every
// field, so the same peer seen through another interface is a different value (a list whose only
// change is an entry's endpoint has changed). A plain value.
struct NearbyDevice {
  std::string id;    // 64 lowercase hexadecimal characters, never this device's own id
  std::string name;  // the announced name, else the service's instance name; may be empty
  DevicePlatform platform = DevicePlatform::windows;
  ServiceEndpoint endpoint;

  bool operator==(const NearbyDevice&) const = default;
};

}  // namespace velto

template <>
struct std::hash<velto::NearbyDevice> {
  std::size_t operator()(const velto::NearbyDevice& value) const noexcept;
};
