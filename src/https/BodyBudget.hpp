#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "platform/BurstLog.hpp"

namespace velto {

// The bytes that request bodies of one kind of peer may hold in memory at once, across every
// connection, counted as they arrive (never a length the peer announced), so that a slow
// sender holds only what it sent and a body that would pass the budget is refused instead of
// read. One sender may hold only a share of it, so that it cannot keep another out. Two
// budgets: bodies from peers which showed no token (pairings, offers of devices that are not
// paired), which any device on the network can send, shared by host (its address), with all
// the addresses of one IPv6 /64 together under a ceiling above it (`HostKey::network`); and
// bodies of paired devices (a device with a bug, or a stolen one), shared by device. The first refusal of a burst is logged, and the burst's count once the budget is
// empty again (or every minute while it goes on); a budget that held much gives the memory
// back to the system once it is empty.
//
//   BodyBudget::Lease lease(budget, host.text(), host.network());
//   if (!lease.grow(chunk.size())) return refuse();   // on any thread
//   // the bytes are given back when `lease` goes
//
// Concurrency: any thread. Leases must not outlive their budget.
class BodyBudget {
 public:
  // `whose` names the senders in the log ("peers without a token"). Senders that name a
  // network share `perNetwork` of the budget among them.
  BodyBudget(std::size_t capacity, std::size_t perSender, std::string whose,
             std::size_t perNetwork = std::numeric_limits<std::size_t>::max());
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes of one body, given back when the lease goes.
  class Lease {
   public:
    Lease(BodyBudget& budget, std::string sender, std::string network = {})
        : budget_(&budget), sender_(std::move(sender)), network_(std::move(network)) {}
    ~Lease() { budget_->giveBack(sender_, network_, held_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Takes `bytes` more; false, with nothing taken, when the budget has no room for them.
    bool grow(std::size_t bytes);
    std::size_t held() const { return held_; }

   private:
    BodyBudget* budget_;
    const std::string sender_;
    const std::string network_;
    std::size_t held_ = 0;
  };

  std::size_t capacity() const { return capacity_; }
  // Bytes that leases hold now.
  std::size_t held() const;
  // Whether the budget, or the sender's share, has no room left at all: a new body is then
  // refused before it is read.
  bool exhausted(const std::string& sender, const std::string& network = {}) const;
  // Counts a body refused without asking for bytes (the budget was exhausted), for the log.
  void refused(const std::string& sender);
  // Bodies refused since the budget was made.
  std::size_t refusals() const;

 private:
  bool take(const std::string& sender, const std::string& network, std::size_t bytes);
  void giveBack(const std::string& sender, const std::string& network, std::size_t bytes);
  // With `lock_` held.
  void noteRefusal(const std::string& sender, std::size_t fromSender);

  const std::size_t capacity_;
  const std::size_t perSender_;
  const std::size_t perNetwork_;
  mutable std::mutex lock_;
  const std::string whose_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;  // the most held since the budget was last empty
  std::map<std::string, std::size_t> bySender_;
  std::map<std::string, std::size_t> byNetwork_;  // senders that named no network are not here
  BurstLog refusals_;
};

}  // namespace velto
