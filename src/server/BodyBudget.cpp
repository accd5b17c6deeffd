#include "server/BodyBudget.hpp"

#include <algorithm>
#include <string_view>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {

BodyBudget::BodyBudget(std::size_t capacity, std::size_t perSender)
    : capacity_(capacity),
      perSender_(perSender),
      refusals_(Logging::category("receiver"), "request bodies from peers without a token refused",
                "while their budget was full") {}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!budget_->take(sender_, bytes)) return false;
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
  return held_ >= capacity_ || (found != bySender_.end() && found->second >= perSender_);
}

std::size_t BodyBudget::refusals() const {
  std::lock_guard guard(lock_);
  return refusals_.total();
}

void BodyBudget::refused(const HostKey& sender) {
  std::lock_guard guard(lock_);
  const auto found = bySender_.find(sender);
  noteRefusal(sender, found != bySender_.end() ? found->second : 0);
}

bool BodyBudget::take(const HostKey& sender, std::size_t bytes) {
  std::lock_guard guard(lock_);
  auto& fromSender = bySender_[sender];
  if (bytes > capacity_ - held_ || bytes > perSender_ - std::min(fromSender, perSender_)) {
    noteRefusal(sender, fromSender);
    if (fromSender == 0) bySender_.erase(sender);
    return false;
  }
  held_ += bytes;
  fromSender += bytes;
  return true;
}

void BodyBudget::giveBack(const HostKey& sender, std::size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard guard(lock_);
  held_ -= bytes;
  if (const auto found = bySender_.find(sender); found != bySender_.end() && (found->second -= bytes) == 0)
    bySender_.erase(found);
  if (held_ == 0) refusals_.atRest();
}

void BodyBudget::noteRefusal(const HostKey& sender, std::size_t fromSender) {
  if (!refusals_.refused()) return;
  Logging::category("receiver").warn(
      "request bodies from peers without a token hold {} of their {} bytes, {} of them from {} (at most {}): "
      "refusing more until they drop",
      held_, capacity_, fromSender, sender.empty() ? std::string_view("an unknown host") : std::string_view(sender.text()),
      perSender_);
}

}  // namespace velto
