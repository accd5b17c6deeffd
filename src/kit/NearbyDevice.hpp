#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
  // Further services that announce the same id, in the order they were met. Any device may
  // announce any id: only a request pinned to the id tells which of them is the device.
  std::vector<ServiceEndpoint> otherEndpoints = {};

  // `endpoint`, then `otherEndpoints`.
  std::vector<ServiceEndpoint> endpoints() const;

  bool operator==(const NearbyDevice&) const = default;
};

}  // namespace velto

template <>
struct std::hash<velto::NearbyDevice> {
  std::size_t operator()(const velto::NearbyDevice& value) const noexcept;
};
