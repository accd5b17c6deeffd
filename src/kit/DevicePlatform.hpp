#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The kinds of device that speak the protocol, in their declared order.
enum class DevicePlatform { ios, android, macos, windows };

struct DevicePlatforms {
  static constexpr std::array<DevicePlatform, 4> allCases{DevicePlatform::ios, DevicePlatform::android,
                                                          DevicePlatform::macos, DevicePlatform::windows};
  // Every request header, record and answer of this device carries this platform.
  static constexpr DevicePlatform announced = DevicePlatform::macos;
};

// Exact, case-sensitive match of a raw value.
std::optional<DevicePlatform> devicePlatformFromRaw(std::string_view raw);
std::string_view rawValue(DevicePlatform platform);
std::string_view displayName(DevicePlatform platform);
bool isPhone(DevicePlatform platform);

}  // namespace velto
