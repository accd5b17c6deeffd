/*
 * Gathers paired and unpaired devices into one ordered list.
 */
#include "ui/devices/DeviceEntry.hpp"

#include "core/VeltoCore.hpp"

namespace velto {

std::vector<DeviceEntry> DeviceEntry::all(const VeltoCore& core) {
  const std::vector<KnownDevice> mine = core.myDevices();
  // Splitting the paired devices, each part in the core's order, lets the unpaired ones go
  // between: paired A away, paired B in view and unpaired C give B, C, A.
  std::vector<DeviceEntry> inView, away;
  for (const KnownDevice& device : mine) {
    DeviceEntry entry{device.id, device.displayName(), device.platform, true, core.isNearby(device.id), std::nullopt};
    (entry.ready ? inView : away).push_back(std::move(entry));
  }
  std::vector<DeviceEntry> entries = std::move(inView);
  for (const NearbyDevice& device : core.nearbyUnknown()) {
    entries.push_back(DeviceEntry{device.id, device.name, device.platform, false, true, device});
  }
  entries.insert(entries.end(), std::make_move_iterator(away.begin()), std::make_move_iterator(away.end()));
  return entries;
}

}  // namespace velto
