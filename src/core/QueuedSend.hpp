#pragma once

#include <string>
#include <vector>

#include "client/OutgoingItem.hpp"

namespace velto {

// One drop on a device of the drop shelf, waiting to be sent or being sent. The queue lives in
// memory only; an entry leaves it when its send ends for good or the user cancels it.
struct QueuedSend {
  std::string id;  // a fresh UUID per drop
  std::string deviceID;
  std::string deviceName;  // the device's shown name at the drop
  std::vector<OutgoingItem> items;  // never empty
  bool attempting = false;  // a send for it runs now
  bool waited = false;      // an attempt failed in a way that may pass; never cleared

  // One file: its name; one text: its first 40 characters in typographic quotes; one link: the
  // link; else the count ("2 items").
  std::string title() const;

  bool operator==(const QueuedSend&) const = default;
};

}  // namespace velto
