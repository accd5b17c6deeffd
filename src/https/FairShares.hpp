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
// hold as much as the largest holder too: the largest holding never grows. `groupTiesGiveWay`
// does so inside a group only, at its ceiling or, where the group holds the most, at the whole
// bound (handshakes: the addresses of a /64, which one machine may take as many of as it likes,
// must not keep the others of that /64 out by holding one each).
// `busyGiveWayToFewer` lets a holder that holds more than the newcomer would give up even an
// item that is busy (open connections: a crowd's uploads are no wall), never for a tie.
//
// The caller keeps the items and says which member can give one up and how long that item has
// been held or idle; of the members that hold as much, the one whose item is the earliest gives
// way (a caller whose items must not be aimed at gives a random time).
//
// A count never wraps: an amount that would take any count past its limit, or past what a
// count can hold, is refused, and a removal never takes more than the holder holds.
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
    // The same past the group's share only.
    bool groupTiesGiveWay = false;
    // A holder that holds more than the newcomer would gives up even a busy item.
    bool busyGiveWayToFewer = false;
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
    // Whether `member` may give up a busy item.
    bool evenBusy = false;
  };

  // For a member that holds an item that may make room (a busy one too, when `evenBusy`): since
  // when that item has been held or idle (the earliest goes first). Nothing when it has none.
  using Giver = std::function<std::optional<Clock::time_point>(const std::string& member, bool evenBusy)>;
  // For bounds whose items never give way.
  static std::optional<Clock::time_point> nobodyGives(const std::string&, bool) { return std::nullopt; }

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
  // The bound that `room` found full, in the log's words, its items named `items` ("open
  // connections").
  std::string fullBound(const Room& room, std::string_view items) const;

 private:
  struct Group {
    std::size_t held = 0;
    std::map<std::string, std::size_t> members;
  };

  // Of the members of `group` that hold more than `fewerThan` and can give, the largest (ties:
  // the earliest item), with the age of the item it gives; busy items of those that hold more
  // than `busyAbove`, where busy items may give way.
  std::optional<std::pair<Clock::time_point, std::string>> largestGiver(const Group& group, std::size_t fewerThan,
                                                                        std::size_t busyAbove, const Giver& gives) const;
  // What a holder must hold more than to make room for a newcomer that would hold `wouldHold`.
  std::size_t giversHoldMoreThan(std::size_t wouldHold, bool tiesGiveWay) const;
  // What a holder must hold more than to give up a busy item to that newcomer.
  std::size_t busyGiversHoldMoreThan(std::size_t wouldHold) const;

  Limits limits_;
  std::size_t total_ = 0;
  std::map<std::string, Group> groups_;
  std::map<std::string, std::string> groupOf_;
};

}  // namespace velto
