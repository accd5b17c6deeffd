#include "https/BodyBudget.hpp"

#include <algorithm>
#include <string_view>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"
#include "platform/ProcessMemory.hpp"

namespace velto {

namespace {

// Once a budget that held this much is empty again, the memory goes back to the system: the
// allocator would keep large freed bodies for reuse.
constexpr std::size_t releasedAfter = 16 * 1'048'576;

}  // namespace

BodyBudget::BodyBudget(std::size_t capacity, std::size_t perSender, std::string whose, std::size_t perNetwork)
    : capacity_(capacity),
      perSender_(perSender),
      perNetwork_(perNetwork),
      whose_(std::move(whose)),
      refusals_(Logging::category("receiver"), "request bodies from " + whose_ + " refused", "while their budget was full") {}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!budget_->take(sender_, network_, bytes)) return false;
  held_ += bytes;
  return true;
}

std::size_t BodyBudget::held() const {
  std::lock_guard guard(lock_);
  return held_;
}

bool BodyBudget::exhausted(const std::string& sender, const std::string& network) const {
  std::lock_guard guard(lock_);
  const auto found = bySender_.find(sender);
  const auto fromNetwork = network.empty() ? byNetwork_.end() : byNetwork_.find(network);
  return held_ >= capacity_ || (found != bySender_.end() && found->second >= perSender_) ||
         (fromNetwork != byNetwork_.end() && fromNetwork->second >= perNetwork_);
}

std::size_t BodyBudget::refusals() const {
  std::lock_guard guard(lock_);
  return refusals_.total();
}

void BodyBudget::refused(const std::string& sender) {
  std::lock_guard guard(lock_);
  const auto found = bySender_.find(sender);
  noteRefusal(sender, found != bySender_.end() ? found->second : 0);
}

bool BodyBudget::take(const std::string& sender, const std::string& network, std::size_t bytes) {
  std::lock_guard guard(lock_);
  auto& fromSender = bySender_[sender];
  std::size_t* fromNetwork = network.empty() ? nullptr : &byNetwork_[network];
  if (bytes > capacity_ - held_ || bytes > perSender_ - std::min(fromSender, perSender_) ||
      (fromNetwork && bytes > perNetwork_ - std::min(*fromNetwork, perNetwork_))) {
    noteRefusal(sender, fromSender);
    if (fromSender == 0) bySender_.erase(sender);
    if (fromNetwork && *fromNetwork == 0) byNetwork_.erase(network);
    return false;
  }
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  fromSender += bytes;
  if (fromNetwork) *fromNetwork += bytes;
  return true;
}

void BodyBudget::giveBack(const std::string& sender, const std::string& network, std::size_t bytes) {
  if (bytes == 0) return;
  bool release = false;
  {
    std::lock_guard guard(lock_);
    held_ -= bytes;
    if (const auto found = bySender_.find(sender); found != bySender_.end() && (found->second -= bytes) == 0)
      bySender_.erase(found);
    if (const auto found = network.empty() ? byNetwork_.end() : byNetwork_.find(network);
        found != byNetwork_.end() && (found->second -= bytes) == 0)
      byNetwork_.erase(found);
    if (held_ == 0) {
      refusals_.atRest();
      release = peak_ >= releasedAfter;
      peak_ = 0;
    }
  }
  if (release) ProcessMemory::releaseFree();
}

void BodyBudget::noteRefusal(const std::string& sender, std::size_t fromSender) {
  if (!refusals_.refused()) return;
  Logging::category("receiver").warn(
      "request bodies from {} hold {} of their {} bytes, {} of them from {} (at most {}): refusing more until they drop",
      whose_, held_, capacity_, fromSender, sender.empty() ? std::string_view("an unknown host") : std::string_view(sender),
      perSender_);
}

}  // namespace velto
