#include "https/BodyBudget.hpp"

#include <algorithm>
#include <optional>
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
    : whose_(std::move(whose)),
      shares_(FairShares::Limits{capacity, perSender, perNetwork}),
      refusals_(Logging::category("receiver"), "request bodies from " + whose_ + " refused", "while their budget was full") {}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!budget_->take(holder_, bytes)) return false;
  held_ += bytes;
  return true;
}

void BodyBudget::Lease::shrink(std::size_t bytes) {
  bytes = std::min(bytes, held_);
  held_ -= bytes;
  budget_->giveBack(holder_, bytes);
}

std::size_t BodyBudget::held() const {
  std::lock_guard guard(lock_);
  return shares_.total();
}

std::size_t BodyBudget::heldBy(const ShareHolder& holder) const {
  std::lock_guard guard(lock_);
  return shares_.heldBy(holder.member);
}

bool BodyBudget::exhausted(const ShareHolder& holder) const {
  std::lock_guard guard(lock_);
  return shares_.roomFor(holder, &FairShares::nobodyGives).kind != FairShares::Room::Kind::free;
}

std::size_t BodyBudget::refusals() const {
  std::lock_guard guard(lock_);
  return refusals_.total();
}

void BodyBudget::refused(const ShareHolder& holder) {
  std::lock_guard guard(lock_);
  noteRefusal(holder, shares_.roomFor(holder, &FairShares::nobodyGives));
}

bool BodyBudget::take(const ShareHolder& holder, std::size_t bytes) {
  if (bytes == 0) return true;
  std::lock_guard guard(lock_);
  // No body in flight gives up its room: a body half read cannot be resumed later, and failing
  // it would only move the refusal to a sender that had been let in.
  const auto room = shares_.roomFor(holder, &FairShares::nobodyGives, bytes);
  if (room.kind != FairShares::Room::Kind::free) {
    noteRefusal(holder, room);
    return false;
  }
  shares_.add(holder, bytes);
  peak_ = std::max(peak_, shares_.total());
  return true;
}

void BodyBudget::giveBack(const ShareHolder& holder, std::size_t bytes) {
  if (bytes == 0) return;
  bool release = false;
  {
    std::lock_guard guard(lock_);
    shares_.remove(holder, bytes);
    if (shares_.empty()) {
      refusals_.atRest();
      release = peak_ >= releasedAfter;
      peak_ = 0;
    }
  }
  if (release) ProcessMemory::releaseFree();
}

void BodyBudget::noteRefusal(const ShareHolder& holder, const FairShares::Room& room) {
  if (!refusals_.refused()) return;
  const auto& sender = holder.member;
  Logging::category("receiver").warn(
      "request bodies from {} hold {} of their {} bytes, {} of them from {}: {}; refusing more until they drop", whose_,
      shares_.total(), shares_.limits().capacity, shares_.heldBy(sender),
      sender.empty() ? std::string_view("an unknown host") : std::string_view(sender),
      shares_.fullBound(room, "their bytes"));
}

}  // namespace velto
