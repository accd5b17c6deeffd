#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/WireBodies.hpp"
#include "server/RemoteSender.hpp"

namespace velto {

// A transfer offer that waits for the user.
struct OfferPrompt {
  std::string id;  // a fresh UUID per prompt
  RemoteSender sender;
  std::vector<OfferItem> items;  // in the offer's order

  // The items' sizes added up (an item without one counts 0); stops at the largest 64-bit
  // value instead of overflowing, since peers choose sizes freely.
  std::int64_t totalSize() const;

  bool operator==(const OfferPrompt&) const = default;
};

// A queued offer as the screens hold it: one copy however many views show it (an offer may
// carry thousands of items).
using SharedOfferPrompt = std::shared_ptr<const OfferPrompt>;

// The user's answer to an offer. `acceptAndAdd` also asks to pair with a sender that is not
// paired; for a paired sender it is a plain accept.
enum class OfferDecision { decline, accept, acceptAndAdd };

}  // namespace velto
