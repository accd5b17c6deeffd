#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "platform/BurstLog.hpp"
#include "server/HostKey.hpp"

namespace velto {

// The bytes that request bodies from peers which showed no token (pairings, offers of devices
// that are not paired) may hold in memory at once, across every connection. Any device on the
// network can send such bodies, and as slowly as it likes: the budget counts the bytes that
// arrived (never a length the peer announced), so that a slow sender holds only what it sent,
// and a body that would pass the budget is refused instead of read. One sender (the host it
// comes from: its address) may hold only a share of it, so that it cannot keep a new
// device's pairing out, and all the addresses of one IPv6 /64 together a ceiling
// above it (`HostKey::network`). The first refusal of a burst is logged, and the burst's
// count once the budget is empty again (or every minute while it goes on).
//
//   BodyBudget::Lease lease(budget, channel.peerHost());
//   if (!lease.grow(chunk.size())) return refuse();   // on any thread
//   // the bytes are given back when `lease` goes
//
// Concurrency: any thread. Leases must not outlive their budget.
class BodyBudget {
 public:
  BodyBudget(std::size_t capacity, std::size_t perSender,
             std::size_t perNetwork = std::numeric_limits<std::size_t>::max());
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes of one body, given back when the lease goes.
  class Lease {
   public:
    Lease(BodyBudget& budget, HostKey sender) : budget_(&budget), sender_(std::move(sender)) {}
    ~Lease() { budget_->giveBack(sender_, held_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Takes `bytes` more; false, with nothing taken, when the budget has no room for them.
    bool grow(std::size_t bytes);
    std::size_t held() const { return held_; }

   private:
    BodyBudget* budget_;
    const HostKey sender_;
    std::size_t held_ = 0;
  };

  std::size_t capacity() const { return capacity_; }
  // Bytes that leases hold now.
  std::size_t held() const;
  // Whether the budget, or the sender's share, has no room left at all: a new body is then
  // refused before it is read.
  bool exhausted(const HostKey& sender) const;
  // Counts a body refused without asking for bytes (the budget was exhausted), for the log.
  void refused(const HostKey& sender);
  // Bodies refused since the budget was made.
  std::size_t refusals() const;

 private:
  bool take(const HostKey& sender, std::size_t bytes);
  void giveBack(const HostKey& sender, std::size_t bytes);
  // With `lock_` held.
  void noteRefusal(const HostKey& sender, std::size_t fromSender);

  const std::size_t capacity_;
  const std::size_t perSender_;
  const std::size_t perNetwork_;
  mutable std::mutex lock_;
  std::size_t held_ = 0;
  std::map<HostKey, std::size_t> bySender_;
  std::map<std::string, std::size_t> byNetwork_;
  BurstLog refusals_;
};

}  // namespace velto
