#pragma once

#include <optional>
#include <string>

#include "kit/DevicePlatform.hpp"
#include "kit/KnownDevicesStore.hpp"

namespace velto {

// The peer behind a transfer offer, as its request presented it.
struct RemoteSender {
  std::string id;  // the claimed device id, lowercased; empty when the request named none
  std::string name;  // the name the peer sent, decoded; empty when it sent none
  std::optional<DevicePlatform> platform;
  std::optional<KnownDevice> known;  // present only when the request authenticated as this device

  bool isKnown() const { return known.has_value(); }
  // The known device's display name, else the sent name, else "Unknown device".
  std::string displayName() const;

  bool operator==(const RemoteSender&) const = default;
};

}  // namespace velto
