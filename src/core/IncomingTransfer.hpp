#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/WireBodies.hpp"

namespace velto {

// The progress of one accepted transfer that holds at least one file. Sizes and counts are the
// peer's own statements: sums stop at the largest 64-bit value instead of overflowing, and the
// fraction stays within 0 and 1 whatever the peer reports.
struct IncomingTransfer {
  std::string senderName;  // the sender's display name at acceptance
  std::int64_t total = 0;  // the declared sizes of the file items (none counts 0)
  std::map<std::string, std::int64_t> received;  // bytes so far, by item id

  // A transfer of `items` from `senderName`, nothing received yet; texts and links count 0.
  static IncomingTransfer make(std::string senderName, const std::vector<OfferItem>& items);

  // The bytes received over the total, within 0 and 1; 0 while the total is 0.
  double fraction() const;

  bool operator==(const IncomingTransfer&) const = default;
};

}  // namespace velto
