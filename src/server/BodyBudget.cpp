/*
 * Limits the bytes that request bodies hold at one time, in total, per sender and per network. A
 * lease grows by taking bytes, which must fit all three limits or none is charged, and giving them
 * back lowers the same three counts. One lock guards the counts and the record of refusals.
 */
#include "server/BodyBudget.hpp"

#include <algorithm>
#include <string_view>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {

BodyBudget::BodyBudget(std::size_t capacity, std::size_t perSender, std::size_t perNetwork)
    : capacity_(capacity),
      perSender_(perSender),
      perNetwork_(perNetwork),
      refusals_(Logging::category("receiver"), "request bodies from peers without a token refused",
                "while their budget was full") {}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!budget_->take(sender_, bytes)) return false;
  // Raised only once the budget has granted the bytes, so a refusal leaves the lease's count as it
  // was.
  held_ += bytes;
  return true;
}

std::size_t BodyBudget::held() const {
  std::lock_guard guard(lock_);
  return held_;
}

bool BodyBudget::exhausted(const HostKey& sender) const {
  std::lock_guard guard(lock_);
  const auto found = bySender_.find(sender);
  const auto network = byNetwork_.find(sender.network());
  return held_ >= capacity_ || (found != bySender_.end() && found->second >= perSender_) ||
         (network != byNetwork_.end() && network->second >= perNetwork_);
}

std::size_t BodyBudget::refusals() const {
  std::lock_guard guard(lock_);
  return refusals_.total();
}

void BodyBudget::refused(const HostKey& sender) {
  std::lock_guard guard(lock_);
  // Looked up with find, since indexing would leave an empty entry behind for a sender that holds
  // nothing.
  const auto found = bySender_.find(sender);
  noteRefusal(sender, found != bySender_.end() ? found->second : 0);
}

bool BodyBudget::take(const HostKey& sender, std::size_t bytes) {
  std::lock_guard guard(lock_);
  auto& fromSender = bySender_[sender];
  auto& fromNetwork = byNetwork_[sender.network()];
  // Compares with the room left, as adding to a count could overflow. With a sender limit of 100
  // and 70 held, 40 more exceeds the 30 left and is refused.
  if (bytes > capacity_ - held_ || bytes > perSender_ - std::min(fromSender, perSender_) ||
      bytes > perNetwork_ - std::min(fromNetwork, perNetwork_)) {
    // Comes before the erasures, because fromSender refers into the entry that the next line may
    // remove.
    noteRefusal(sender, fromSender);
    if (fromSender == 0) bySender_.erase(sender);
    if (fromNetwork == 0) byNetwork_.erase(sender.network());
    return false;
  }
  held_ += bytes;
  fromSender += bytes;
  fromNetwork += bytes;
  return true;
}

void BodyBudget::giveBack(const HostKey& sender, std::size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard guard(lock_);
  held_ -= bytes;
  // An entry goes when its count reaches zero, so the maps list only hosts and networks that hold
  // bytes.
  if (const auto found = bySender_.find(sender); found != bySender_.end() && (found->second -= bytes) == 0)
    bySender_.erase(found);
  if (const auto found = byNetwork_.find(sender.network()); found != byNetwork_.end() && (found->second -= bytes) == 0)
    byNetwork_.erase(found);
  if (held_ == 0) refusals_.atRest();
}

// Call with the lock held: it reads the total and updates the refusal record.
void BodyBudget::noteRefusal(const HostKey& sender, std::size_t fromSender) {
  if (!refusals_.refused()) return;
  Logging::category("receiver").warn(
      "request bodies from peers without a token hold {} of their {} bytes, {} of them from {} (at most {}): "
      "refusing more until they drop",
      held_, capacity_, fromSender, sender.empty() ? std::string_view("an unknown host") : std::string_view(sender.text()),
      perSender_);
}

}  // namespace velto
