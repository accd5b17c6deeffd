/*
 * Turns a platform into its raw text or display name, and finds the platform for a raw text by
 * searching with the same rawValue, so the two directions cannot disagree.
 */
#include "kit/DevicePlatform.hpp"

namespace velto {

std::optional<DevicePlatform> devicePlatformFromRaw(std::string_view raw) {
  for (auto platform : DevicePlatforms::allCases)
    if (rawValue(platform) == raw) return platform;
  return std::nullopt;
}

std::string_view rawValue(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::ios: return "ios";
    case DevicePlatform::android: return "android";
    case DevicePlatform::macos: return "macos";
    case DevicePlatform::windows: return "windows";
  }
  // Reached only by a value outside the four enumerators, such as one cast from an integer;
  // running off the end here would be undefined.
  return "windows";
}

std::string_view displayName(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::ios: return "iPhone";
    case DevicePlatform::android: return "Android";
    case DevicePlatform::macos: return "Mac";
    case DevicePlatform::windows: return "Windows PC";
  }
  return "Windows PC";
}

bool isPhone(DevicePlatform platform) {
  return platform == DevicePlatform::ios || platform == DevicePlatform::android;
}

}  // namespace velto
