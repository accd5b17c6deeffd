#pragma once

#include <cstddef>
#include <limits>
#include <mutex>
#include <string>

#include "https/FairShares.hpp"
#include "platform/BurstLog.hpp"

namespace velto {

// The bytes that request bodies of one kind of peer may hold in memory at once, across every
// connection, counted as they arrive (never a length the peer announced), so that a slow
// sender holds only what it sent and a body that would pass the budget is refused instead of
// read. A body counts what holding it costs, not only its bytes: a route that decodes it grows
// its lease by what the decoded value holds and gives back the text once it is decoded, and
// the lease lives until the value is handed on or dropped. One holder may hold only a share of
// it, so that it cannot keep another out; the shares are `FairShares`. Two budgets: bodies from
// peers that have not authenticated, which anyone on the network can send, shared by host (its
// address), with all the addresses of one IPv6 /64 together under a ceiling above it
// (`HostKey::network`); and bodies of authenticated peers (one with a bug, or a stolen one),
// shared by peer. A newcomer is let in while its holder, its group and the whole budget have
// room; a body in flight is never failed to make room for another, so past a bound the
// newcomer is refused. The first refusal of
// a burst is logged, and the burst's count once the budget is empty again (or every minute
// while it goes on); a budget that held much gives the memory back to the system once it is
// empty.
//
//   BodyBudget::Lease lease(budget, ShareHolder::of(host));
//   if (!lease.grow(chunk.size())) return refuse();   // on any thread
//   lease.shrink(text.capacity());                     // the text went, its value stays
//   // the rest is given back when `lease` goes
//
// Concurrency: any thread. Leases must not outlive their budget.
class BodyBudget {
 public:
  // `whose` names the senders in the log. The members of one group (the addresses of a /64)
  // share `perNetwork` of the budget among them.
  BodyBudget(std::size_t capacity, std::size_t perSender, std::string whose,
             std::size_t perNetwork = std::numeric_limits<std::size_t>::max());
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes of one body, given back when the lease goes.
  class Lease {
   public:
    Lease(BodyBudget& budget, ShareHolder holder) : budget_(&budget), holder_(std::move(holder)) {}
    // A holder that is a group of its own (an IPv4 address, an authenticated peer's id).
    Lease(BodyBudget& budget, const std::string& sender) : Lease(budget, ShareHolder{sender, sender}) {}
    ~Lease() { budget_->giveBack(holder_, held_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Takes `bytes` more; false, with nothing taken, when the budget has no room for them.
    bool grow(std::size_t bytes);
    // Gives back up to `bytes` of what the lease holds (what it held has gone).
    void shrink(std::size_t bytes);
    std::size_t held() const { return held_; }
    const ShareHolder& holder() const { return holder_; }

   private:
    BodyBudget* budget_;
    const ShareHolder holder_;
    std::size_t held_ = 0;
  };

  std::size_t capacity() const { return shares_.limits().capacity; }
  // Bytes that leases hold now.
  std::size_t held() const;
  // Bytes that one member's leases hold now.
  std::size_t heldBy(const ShareHolder& holder) const;
  // Whether the budget, or the holder's share, has no room left at all: a new body is then
  // refused before it is read.
  bool exhausted(const ShareHolder& holder) const;
  // Counts a body refused without asking for bytes (the budget was exhausted), for the log.
  void refused(const ShareHolder& holder);
  // Bodies refused since the budget was made.
  std::size_t refusals() const;

 private:
  bool take(const ShareHolder& holder, std::size_t bytes);
  void giveBack(const ShareHolder& holder, std::size_t bytes);
  // With `lock_` held.
  void noteRefusal(const ShareHolder& holder, const FairShares::Room& room);

  mutable std::mutex lock_;
  const std::string whose_;
  FairShares shares_;
  std::size_t peak_ = 0;  // the most held since the budget was last empty
  BurstLog refusals_;
};

}  // namespace velto
