#pragma once

#include <optional>
#include <string>

#include "kit/DevicePlatform.hpp"

namespace velto {

// An incoming pairing that waits for the user; its proof has been checked already.
struct PairPrompt {
  std::string id;  // a fresh UUID per prompt: the application's key for it
  std::string peerID;
  std::string name;
  std::string platformName;  // as the peer sent it
  std::string code;          // the four digits that the peer shows too
  bool replacesKnownDevice = false;

  // The platform whose raw value is exactly `platformName`; none for any other text.
  std::optional<DevicePlatform> platform() const { return devicePlatformFromRaw(platformName); }

  bool operator==(const PairPrompt&) const = default;
};

// The user's answer to a pairing prompt.
struct PairDecision {
  bool accepted = false;
  // Offers from the new device are to be taken without asking.
  bool receiveWithoutAsking = false;

  bool operator==(const PairDecision&) const = default;
};

}  // namespace velto
