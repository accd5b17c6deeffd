#pragma once

#include <string>

#include "kit/Json.hpp"
#include "kit/ReceivePolicy.hpp"

namespace velto {

// How this device presents itself and what it accepts; both executables read the same value.
struct ReceiveSettings {
  std::string name;
  bool receiving = true;
  KnownPolicy knownPolicy = KnownPolicy::autoAccept;
  UnknownPolicy unknownPolicy = UnknownPolicy::ask;
  bool clipboardSync = false;
  bool clipboardPaused = false;
  bool clipboardPreviews = false;
  bool copyReceivedFiles = true;

  // The defaults, under the given device name.
  static ReceiveSettings defaults(std::string name);

  bool clipboardActive() const { return clipboardSync && !clipboardPaused; }

  bool operator==(const ReceiveSettings&) const = default;
};

// All eight members. Reading requires "name", "receiving", "knownPolicy" and
// "unknownPolicy"; the clipboard switches read as false and "copyReceivedFiles" as true when
// missing or null.
Json toJSON(const ReceiveSettings& value);
bool fromJSON(const Json& json, ReceiveSettings& out);

}  // namespace velto
