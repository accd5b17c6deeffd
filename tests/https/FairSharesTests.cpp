#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "https/FairShares.hpp"

namespace velto {
namespace {

using RoomKind = FairShares::Room::Kind;
using RoomBound = FairShares::Room::Bound;

// The host of an address, IPv4 or IPv6.
ShareHolder ip(const std::string& address) { return ShareHolder::of(HostKey::of(address)); }

// Every member's items given up by age (its first item the oldest), none of those in `busy`.
struct Items {
  // Seconds on a made-up clock: a smaller number is an older item. A member with no entry counts
  // as 0, so members without entries tie on age.
  std::map<std::string, int> oldest;
  std::set<std::string> busy;
  // The callback keeps a pointer to this Items, so the object must outlive it. An empty answer
  // means the member has nothing to give; a busy member answers with a time only when asked with
  // evenBusy.
  FairShares::Giver giver() const {
    return [this](const std::string& member, bool evenBusy) -> std::optional<FairShares::Clock::time_point> {
      if (busy.contains(member) && !evenBusy) return std::nullopt;
      const auto found = oldest.find(member);
      return FairShares::Clock::time_point(std::chrono::seconds(found != oldest.end() ? found->second : 0));
    };
  }
};

TEST(FairShares, RoomComesFromWhoeverHoldsTheMost) {
  const struct {
    const char* what;
    // In order: the total, the share of one member, the share of one group, then flags for ties
    // giving way, for ties giving way inside a group alone, and for busy items being given up.
    // With {100, 8, 4} a /64 that holds 3 + 1 = 4 is full although the total is far off.
    FairShares::Limits limits;
    std::vector<std::pair<ShareHolder, std::size_t>> held;
    ShareHolder newcomer;
    std::set<std::string> busy;
    RoomKind kind;
    RoomBound bound;
    // The member whose item goes; empty when room is free or refused. For a paired device it is
    // "device abc", not an address.
    std::string from;
    bool evenBusy = false;
  } cases[] = {
      {"room left", {4, 2, 4}, {{ip("10.0.0.1"), 1}}, ip("10.0.0.2"), {}, RoomKind::free, RoomBound::none, ""},
      {"past its own share its own item goes", {8, 2, 8}, {{ip("10.0.0.1"), 2}}, ip("10.0.0.1"), {},
       RoomKind::taken, RoomBound::member, "10.0.0.1"},
      {"past its own share with every item busy", {8, 2, 8}, {{ip("10.0.0.1"), 2}}, ip("10.0.0.1"), {"10.0.0.1"},
       RoomKind::refused, RoomBound::member, ""},
      {"full: the largest gives way to one who holds less", {4, 4, 4},
       {{ip("10.0.0.1"), 3}, {ip("10.0.0.2"), 1}}, ip("10.0.0.3"), {}, RoomKind::taken, RoomBound::all, "10.0.0.1"},
      {"full: one who would hold as much as the largest is refused", {4, 4, 4},
       {{ip("10.0.0.1"), 2}, {ip("10.0.0.2"), 2}}, ip("10.0.0.2"), {}, RoomKind::refused, RoomBound::all, ""},
      {"full of holders of one each: a newcomer is refused", {3, 4, 4},
       {{ip("10.0.0.1"), 1}, {ip("10.0.0.2"), 1}, {ip("10.0.0.3"), 1}}, ip("10.0.0.4"), {}, RoomKind::refused,
       RoomBound::all, ""},
      {"full: a busy largest holder passes to the next", {6, 6, 6},
       {{ip("10.0.0.1"), 3}, {ip("10.0.0.2"), 2}, {ip("10.0.0.3"), 1}}, ip("10.0.0.4"), {"10.0.0.1"}, RoomKind::taken,
       RoomBound::all, "10.0.0.2"},
      {"full: a /64 of many small addresses holds the most", {8, 8, 8},
       {{ip("2001:db8::1"), 2}, {ip("2001:db8::2"), 2}, {ip("2001:db8::3"), 1}, {ip("10.0.0.1"), 3}},
       ip("10.0.0.2"), {}, RoomKind::taken, RoomBound::all, "2001:db8::1"},
      {"the /64 full: its largest address gives way inside it", {100, 8, 4},
       {{ip("2001:db8::1"), 3}, {ip("2001:db8::2"), 1}}, ip("2001:db8::3"), {}, RoomKind::taken, RoomBound::group,
       "2001:db8::1"},
      {"the /64 full: its largest address is refused more", {100, 8, 4},
       {{ip("2001:db8::1"), 3}, {ip("2001:db8::2"), 1}}, ip("2001:db8::1"), {}, RoomKind::refused, RoomBound::group, ""},
      {"ties give way: full of holders of one each, the oldest item goes", {3, 4, 4, true},
       {{ip("10.0.0.1"), 1}, {ip("10.0.0.2"), 1}, {ip("10.0.0.3"), 1}}, ip("10.0.0.4"), {}, RoomKind::taken,
       RoomBound::all, "10.0.0.1"},
      {"ties give way: one who would hold more than the largest is still refused", {4, 4, 4, true},
       {{ip("10.0.0.1"), 2}, {ip("10.0.0.2"), 2}}, ip("10.0.0.2"), {}, RoomKind::refused, RoomBound::all, ""},
      {"ties give way: neither a busy tie nor the newcomer's own holder", {5, 4, 4, true},
       {{ip("10.0.0.1"), 2}, {ip("10.0.0.2"), 2}, {ip("10.0.0.3"), 1}}, ip("10.0.0.3"), {"10.0.0.1", "10.0.0.2"},
       RoomKind::refused, RoomBound::all, ""},
      {"ties give way in the /64: addresses of one each", {100, 8, 3, true},
       {{ip("2001:db8::1"), 1}, {ip("2001:db8::2"), 1}, {ip("2001:db8::3"), 1}}, ip("2001:db8::4"), {},
       RoomKind::taken, RoomBound::group, "2001:db8::1"},
      {"ties give way in the /64 only: addresses of one each there", {100, 8, 3, false, true},
       {{ip("2001:db8::1"), 1}, {ip("2001:db8::2"), 1}, {ip("2001:db8::3"), 1}}, ip("2001:db8::4"), {},
       RoomKind::taken, RoomBound::group, "2001:db8::1"},
      {"ties give way in the /64 only: a /64 that holds the most makes room inside itself", {3, 4, 100, false, true},
       {{ip("2001:db8::1"), 1}, {ip("2001:db8::2"), 1}, {ip("2001:db8::3"), 1}}, ip("2001:db8::4"), {},
       RoomKind::taken, RoomBound::all, "2001:db8::1"},
      {"ties give way in the /64 only: the whole bound still refuses a tie", {3, 4, 4, false, true},
       {{ip("10.0.0.1"), 1}, {ip("10.0.0.2"), 1}, {ip("10.0.0.3"), 1}}, ip("10.0.0.4"), {}, RoomKind::refused,
       RoomBound::all, ""},
      {"busy items go to one who would hold fewer", {4, 4, 4, true, true, true},
       {{ip("10.0.0.1"), 3}, {ip("10.0.0.2"), 1}}, ip("10.0.0.3"), {"10.0.0.1", "10.0.0.2"}, RoomKind::taken,
       RoomBound::all, "10.0.0.1", true},
      {"busy items go to one who would hold fewer: in the /64", {100, 8, 4, true, true, true},
       {{ip("2001:db8::1"), 3}, {ip("2001:db8::2"), 1}}, ip("2001:db8::3"), {"2001:db8::1"}, RoomKind::taken,
       RoomBound::group, "2001:db8::1", true},
      {"busy items never go for a tie", {3, 4, 4, true, true, true},
       {{ip("10.0.0.1"), 1}, {ip("10.0.0.2"), 1}, {ip("10.0.0.3"), 1}}, ip("10.0.0.4"),
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, RoomKind::refused, RoomBound::all, ""},
      {"busy items never go within a holder's own share", {8, 2, 8, true, true, true}, {{ip("10.0.0.1"), 2}},
       ip("10.0.0.1"), {"10.0.0.1"}, RoomKind::refused, RoomBound::member, ""},
      {"a paired device is its own holder", {4, 4, 4},
       {{ShareHolder::device("abc"), 3}, {ip("10.0.0.1"), 1}}, ip("10.0.0.1"), {}, RoomKind::taken, RoomBound::all,
       "device abc"},
  };
  for (const auto& c : cases) {
    FairShares shares(c.limits);
    Items items;
    items.busy = c.busy;
    // The starting amounts are counted directly, without asking roomFor, so a case can begin
    // exactly at a bound.
    for (const auto& [holder, count] : c.held) shares.add(holder, count);
    const auto room = shares.roomFor(c.newcomer, items.giver());
    EXPECT_EQ(room.kind, c.kind) << c.what;
    EXPECT_EQ(room.bound, c.bound) << c.what;
    EXPECT_EQ(room.member, c.from) << c.what;
    EXPECT_EQ(room.evenBusy, c.evenBusy) << c.what;
  }
}

// A claimed amount is checked before it is counted: one that would take a count past its limit,
// or past what a count can hold, is refused, and nothing wraps to a small number.
TEST(FairShares, AnAmountThatWouldWrapIsRefused) {
  constexpr auto most = FairShares::unbounded;
  // Run with the default limits and with small ones, so the refusal must hold whichever bounds are
  // set.
  for (const auto& limits : {FairShares::Limits{}, FairShares::Limits{100, 50, 80}}) {
    FairShares shares(limits);
    shares.add(ip("10.0.0.1"), 10);
    // The holder already has 10, so even the smaller claim would bring it to most + 5.
    for (const auto amount : {most, most - 5})
      EXPECT_EQ(shares.roomFor(ip("10.0.0.1"), &FairShares::nobodyGives, amount).kind, RoomKind::refused) << amount;
    // This holder has nothing yet, so its own count of most - 9 would still fit in a count; the
    // total would not, as 10 + (most - 9) is most + 1.
    EXPECT_EQ(shares.roomFor(ip("10.0.0.2"), &FairShares::nobodyGives, most - 9).kind, RoomKind::refused);
    // Asking leaves the counts alone: after the refusals the total is still the 10 added at the
    // start.
    EXPECT_EQ(shares.total(), 10u);
  }
}

// Of holders that hold as much, the one whose item is the oldest gives way.
TEST(FairShares, TiesGoToTheOldestItem) {
  // Two holders of 2 fill the total of 4, and a newcomer would hold 1, so one of them must give
  // way and the age of their items decides.
  FairShares shares({4, 4, 4});
  shares.add(ip("10.0.0.1"), 2);
  shares.add(ip("10.0.0.2"), 2);
  Items items;
  items.oldest = {{"10.0.0.1", 20}, {"10.0.0.2", 10}};
  EXPECT_EQ(shares.roomFor(ip("10.0.0.3"), items.giver()).member, "10.0.0.2");
  items.oldest = {{"10.0.0.1", 5}, {"10.0.0.2", 10}};
  EXPECT_EQ(shares.roomFor(ip("10.0.0.3"), items.giver()).member, "10.0.0.1");
}

// Counts follow what is added and removed, and a holder that holds nothing is forgotten.
TEST(FairShares, CountsFollowAddsAndRemoves) {
  FairShares shares({});
  shares.add(ip("2001:db8::1"), 2);
  // Without an amount one item is counted, so the /64 that both addresses share comes to 2 + 1 =
  // 3.
  shares.add(ip("2001:db8::2"));
  EXPECT_EQ(shares.heldBy("2001:db8::1"), 2u);
  EXPECT_EQ(shares.heldByGroup("2001:db8::/64"), 3u);
  // Asks for 5 of the 2 held. The group must lose just those 2, going from 3 to 1, or the share of
  // the neighbouring address would vanish with them.
  shares.remove(ip("2001:db8::1"), 5);  // never below nothing
  // This address is in the same /64, so the group count must also stay as it is when a member
  // without items is removed.
  shares.remove(ip("2001:db8::3"));     // held nothing
  EXPECT_EQ(shares.heldBy("2001:db8::1"), 0u);
  EXPECT_EQ(shares.heldByGroup("2001:db8::/64"), 1u);
  EXPECT_EQ(shares.total(), 1u);
  // Takes the last item, so the member, the group and the total all reach zero together.
  shares.remove(ip("2001:db8::2"));
  EXPECT_TRUE(shares.empty());
  EXPECT_EQ(shares.heldByGroup("2001:db8::/64"), 0u);
}

}  // namespace
}  // namespace velto
