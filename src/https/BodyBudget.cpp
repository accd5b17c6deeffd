/*
 * Counts the bytes that request bodies hold and refuses growth past the limits for the whole
 * budget, one sender or one group. A lease asks for bytes through take() and returns them through
 * giveBack(), at the latest in its destructor. Both work on the shared counts under one lock, so
 * the check for room and the booking are a single step. Refusals go to a burst log, which is told
 * when the budget is empty again.
 */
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

std::string_view boundName(FairShares::Room::Bound bound) {
  switch (bound) {
    case FairShares::Room::Bound::member: return "its share";
    case FairShares::Room::Bound::group: return "its network's share";
    case FairShares::Room::Bound::all: return "the budget";
    case FairShares::Room::Bound::none: break;
  }
  return "a share";
}

}  // namespace

// The refusal text reads whose_ and not the parameter, which has been moved from by then; whose_
// must therefore stay declared before refusals_.
BodyBudget::BodyBudget(std::size_t capacity, std::size_t perSender, std::string whose, std::size_t perNetwork)
    : limits_{capacity, perSender, perNetwork},
      whose_(std::move(whose)),
      shares_(limits_),
      refusals_(Logging::category("receiver"), "request bodies from " + whose_ + " refused", "while their budget was full") {}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!budget_->take(holder_, bytes)) return false;
  held_ += bytes;
  return true;
}

void BodyBudget::Lease::shrink(std::size_t bytes) {
  // Clamped so that a lease never returns bytes it did not take: one that holds 100 and is asked
  // to shrink by 150 gives back 100 and holds 0.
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

// True only once a limit is reached, so false does not promise that a body fits: with 10 bytes
// left this is false, yet a grow by 20 can fail.
bool BodyBudget::exhausted(const ShareHolder& holder) const {
  std::lock_guard guard(lock_);
  return shares_.total() >= limits_.capacity || shares_.heldBy(holder.member) >= limits_.perMember ||
         shares_.heldByGroup(holder.group) >= limits_.perGroup;
}

std::size_t BodyBudget::refusals() const {
  std::lock_guard guard(lock_);
  return refusals_.total();
}

void BodyBudget::refused(const ShareHolder& holder) {
  std::lock_guard guard(lock_);
  // No request for bytes tells which limit was hit, so it is worked out from the counts. The whole
  // budget is named first when several are full, and the group is what remains.
  const auto bound = shares_.total() >= limits_.capacity              ? FairShares::Room::Bound::all
                     : shares_.heldBy(holder.member) >= limits_.perMember ? FairShares::Room::Bound::member
                                                                          : FairShares::Room::Bound::group;
  noteRefusal(holder, bound);
}

bool BodyBudget::take(const ShareHolder& holder, std::size_t bytes) {
  // Asking for nothing succeeds even when the budget is full, and counts no refusal.
  if (bytes == 0) return true;
  std::lock_guard guard(lock_);
  // No body in flight gives up its room: a body half read cannot be resumed later, and failing
  // it would only move the refusal to a sender that had been let in.
  const auto room = shares_.roomFor(holder, FairShares::nobodyGives, bytes);
  if (room.kind != FairShares::Room::Kind::free) {
    noteRefusal(holder, room.bound);
    return false;
  }
  shares_.add(holder, bytes);
  // Kept because the total is back at zero by the time giveBack() decides whether to release
  // memory.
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
  // Done after the lock is dropped, so other senders need not wait for it. A peak of 20 MiB leads
  // here, one of 1 MiB does not.
  if (release) ProcessMemory::releaseFree();
}

void BodyBudget::noteRefusal(const ShareHolder& holder, FairShares::Room::Bound bound) {
  // Counts the refusal and tells whether this one is to be logged, so it has to run for each
  // refusal, before the message is built.
  if (!refusals_.refused()) return;
  const auto& sender = holder.member;
  Logging::category("receiver").warn(
      "request bodies from {} hold {} of their {} bytes, {} of them from {} (at most {}; {} is full): refusing more "
      "until they drop",
      whose_, shares_.total(), limits_.capacity, shares_.heldBy(sender),
      sender.empty() ? std::string_view("an unknown host") : std::string_view(sender), limits_.perMember,
      boundName(bound));
}

}  // namespace velto
