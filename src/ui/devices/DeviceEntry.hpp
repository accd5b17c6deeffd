#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/DevicePlatform.hpp"
#include "kit/NearbyDevice.hpp"

namespace velto {

class VeltoCore;

// One device as the popover's circles and the drop shelf show it. Every device list of the
// application follows the order of `all`: paired devices in view, then unpaired devices in
// view, then paired devices that are away.
struct DeviceEntry {
  std::string id;
  std::string name;  // a paired device's own name for it here, else its announced name
  DevicePlatform platform = DevicePlatform::windows;
  bool known = false;  // paired
  bool ready = false;  // the browser lists it now
  std::optional<NearbyDevice> nearby;  // the browsed record, for an unpaired device only

  // The hub's devices in that order; blocked devices are left out, also while in view. Follow
  // the hub's known devices and the browser's devices to hear of changes (DeviceListWatch).
  static std::vector<DeviceEntry> all(const VeltoCore& core);

  // The platform and the browsed record take no part: an entry changes when what its circle
  // says changes.
  bool operator==(const DeviceEntry& other) const {
    return id == other.id && name == other.name && ready == other.ready && known == other.known;
  }
};

}  // namespace velto
