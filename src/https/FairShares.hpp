#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "https/HostKey.hpp"

namespace velto {

// Who holds part of a shared bound: an address within its group (an IPv6 address within its
// /64, which one machine may fill with addresses of its own; an IPv4 address is a group of its
// own), or a paired device, by its id, whatever address it comes from.
struct ShareHolder {
  std::string member;
  std::string group;

  static ShareHolder of(const HostKey& host) { return {host.text(), host.network()}; }
  static ShareHolder device(std::string_view id);

  friend bool operator==(const ShareHolder&, const ShareHolder&) = default;
};

// The counts of one bound shared by holders (handshakes under way, open connections, bodies in
// flight, questions waiting, unconfirmed pairings, ...), and the one rule that decides who makes
// room when it is full: room is taken from whoever holds the most, never by how a holder's
// items behave. A newcomer is let in at once while its member, its group and the whole bound
// have room. Past its member's share its member's own item makes room. Past its group's share,
// or the whole bound, the newcomer is let in only when its member (its group, for the whole
// bound) would still hold fewer than the one that holds the most, whose item then makes room;
// a newcomer that would itself become the largest holder is refused. So filling the bound
// against a newcomer takes as many holders as the bound has places, each holding one. Where a
// bound's items are cheap to give up and a tie must not keep a newcomer out (open connections,
// which idle holders could otherwise fill), `Limits::tiesGiveWay` lets in a newcomer that would
// hold as much as the largest holder too: the largest holding never grows.
//
// The caller keeps the items and says which member can give one up (one that is not busy) and
// how long that item has been held or idle; of the members that hold as much, the one whose
// item is the oldest gives way.
//
// Concurrency: none; the owner serialises calls.
class FairShares {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

  struct Limits {
    std::size_t capacity = unbounded;
    std::size_t perMember = unbounded;
    std::size_t perGroup = unbounded;
    // Past the group's share or the whole bound, a holder that holds as much as the newcomer
    // would makes room for it as one that holds more does.
    bool tiesGiveWay = false;
  };

  // What a newcomer finds.
  struct Room {
    enum class Kind {
      free,     // there is room: take it
      taken,    // `member` gives up an item first
      refused,  // nobody who holds more (or as much, where ties give way) may make room
    };
    // Which bound was full, for the log.
    enum class Bound { none, member, group, all };
    Kind kind = Kind::free;
    Bound bound = Bound::none;
    std::string member;
  };

  // For a member that holds an item that may make room: since when that item has been held or
  // idle (the earliest goes first). Nothing when every item of the member is busy.
  using Giver = std::function<std::optional<Clock::time_point>(const std::string& member)>;
  // Where no item ever makes room: past a bound the newcomer is refused.
  static const Giver nobodyGives;

  explicit FairShares(Limits limits);

  void add(const ShareHolder& holder, std::size_t amount = 1);
  void remove(const ShareHolder& holder, std::size_t amount = 1);

  std::size_t total() const { return total_; }
  std::size_t heldBy(const std::string& member) const;
  std::size_t heldByGroup(const std::string& group) const;
  bool empty() const { return total_ == 0; }
  const Limits& limits() const { return limits_; }

  // Where room for `amount` more of `holder` comes from; changes nothing.
  Room roomFor(const ShareHolder& holder, const Giver& gives, std::size_t amount = 1) const;

 private:
  struct Group {
    std::size_t held = 0;
    std::map<std::string, std::size_t> members;
  };

  // Of the members of `group` that hold more than `fewerThan` and can give, the largest (ties:
  // the oldest item), with the age of the item it gives.
  std::optional<std::pair<Clock::time_point, std::string>> largestGiver(const Group& group, std::size_t fewerThan,
                                                                        const Giver& gives) const;
  // What a holder must hold more than to make room for a newcomer that would hold `wouldHold`.
  std::size_t giversHoldMoreThan(std::size_t wouldHold) const;

  Limits limits_;
  std::size_t total_ = 0;
  std::map<std::string, Group> groups_;
  std::map<std::string, std::string> groupOf_;
};

}  // namespace velto
