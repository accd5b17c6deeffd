#pragma once

#include <string>

#include "kit/DevicePlatform.hpp"

namespace velto {

// This device as the client presents it to peers, in the headers of every request and in the
// pairing start: the identity's id, the device name of the current receive settings, and the
// announced platform.
struct LocalPeer {
  std::string id;
  std::string name;
  DevicePlatform platform = DevicePlatforms::announced;

  bool operator==(const LocalPeer&) const = default;
};

}  // namespace velto
