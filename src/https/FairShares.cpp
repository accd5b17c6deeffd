#include "https/FairShares.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace velto {
namespace {

// The member whose oldest item goes among those that hold as much as each other, the largest
// first: the first tie whose members can give decides, by the oldest item.
template <typename Candidates, typename Held, typename Give>
std::optional<std::pair<FairShares::Clock::time_point, std::string>> firstGiver(Candidates candidates, Held held,
                                                                               Give give) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const auto& a, const auto& b) { return held(a) > held(b); });
  for (auto tie = candidates.begin(); tie != candidates.end();) {
    const auto tieEnd =
        std::find_if(tie, candidates.end(), [&](const auto& candidate) { return held(candidate) != held(*tie); });
    std::optional<std::pair<FairShares::Clock::time_point, std::string>> best;
    for (auto candidate = tie; candidate != tieEnd; ++candidate) {
      auto given = give(*candidate);
      if (given && (!best || given->first < best->first)) best = std::move(given);
    }
    if (best) return best;
    tie = tieEnd;
  }
  return std::nullopt;
}

}  // namespace

ShareHolder ShareHolder::device(std::string_view id) {
  std::string name("device ");
  name.append(id);
  return {name, name};
}

FairShares::FairShares(Limits limits) : limits_(limits) {
  limits_.capacity = std::max<std::size_t>(limits_.capacity, 1);
  limits_.perMember = std::max<std::size_t>(limits_.perMember, 1);
  limits_.perGroup = std::max<std::size_t>(limits_.perGroup, 1);
}

namespace {

// Whether `amount` more fits beside `held` within `limit`, without a count that wraps.
bool fits(std::size_t held, std::size_t amount, std::size_t limit) { return amount <= limit && held <= limit - amount; }

}  // namespace

void FairShares::add(const ShareHolder& holder, std::size_t amount) {
  if (amount == 0) return;
  // Only what `roomFor` let in is added: a count that would wrap is a caller's fault, and stops
  // at what it can hold rather than turning small.
  auto& group = groups_[holder.group];
  const auto plus = [amount](std::size_t& count) {
    count = fits(count, amount, unbounded) ? count + amount : unbounded;
  };
  plus(group.held);
  plus(group.members[holder.member]);
  groupOf_[holder.member] = holder.group;
  plus(total_);
}

void FairShares::remove(const ShareHolder& holder, std::size_t amount) {
  const auto group = groups_.find(holder.group);
  if (group == groups_.end()) return;
  const auto member = group->second.members.find(holder.member);
  if (member == group->second.members.end()) return;
  amount = std::min(amount, member->second);
  member->second -= amount;
  group->second.held -= std::min(amount, group->second.held);
  total_ -= std::min(amount, total_);
  if (member->second == 0) {
    group->second.members.erase(member);
    groupOf_.erase(holder.member);
  }
  if (group->second.members.empty()) groups_.erase(group);
}

std::size_t FairShares::heldBy(const std::string& member) const {
  const auto group = groupOf_.find(member);
  if (group == groupOf_.end()) return 0;
  const auto& members = groups_.at(group->second).members;
  const auto found = members.find(member);
  return found != members.end() ? found->second : 0;
}

std::size_t FairShares::heldByGroup(const std::string& group) const {
  const auto found = groups_.find(group);
  return found != groups_.end() ? found->second.held : 0;
}

std::optional<std::pair<FairShares::Clock::time_point, std::string>> FairShares::largestGiver(
    const Group& group, std::size_t fewerThan, std::size_t busyAbove, const Giver& gives) const {
  std::vector<const std::pair<const std::string, std::size_t>*> candidates;
  for (const auto& member : group.members)
    if (member.second > fewerThan) candidates.push_back(&member);
  return firstGiver(
      std::move(candidates), [](const auto* member) { return member->second; },
      [&](const auto* member) -> std::optional<std::pair<Clock::time_point, std::string>> {
        if (auto since = gives(member->first, member->second > busyAbove)) return std::pair(*since, member->first);
        return std::nullopt;
      });
}

std::size_t FairShares::giversHoldMoreThan(std::size_t wouldHold, bool tiesGiveWay) const {
  return tiesGiveWay && wouldHold > 0 ? wouldHold - 1 : wouldHold;
}

std::size_t FairShares::busyGiversHoldMoreThan(std::size_t wouldHold) const {
  return limits_.busyGiveWayToFewer ? wouldHold : unbounded;
}

FairShares::Room FairShares::roomFor(const ShareHolder& holder, const Giver& gives, std::size_t amount) const {
  const auto mine = heldBy(holder.member);
  if (!fits(mine, amount, limits_.perMember)) {
    // Its own item makes room only for an item of its own size: more than its share is never
    // let in.
    if (mine > 0 && amount <= limits_.perMember && gives(holder.member, false))
      return {Room::Kind::taken, Room::Bound::member, holder.member};
    return {Room::Kind::refused, Room::Bound::member, {}};
  }
  // What the newcomer's member, or group, would hold once let in: only those that hold more
  // than that (or as much, where ties give way) make room for it.
  const auto wouldHold = mine + amount;
  const auto ownGroup = groups_.find(holder.group);
  const auto groupHeld = ownGroup != groups_.end() ? ownGroup->second.held : 0;
  if (!fits(groupHeld, amount, limits_.perGroup)) {
    if (ownGroup != groups_.end() && amount <= limits_.perGroup) {
      const auto holdMoreThan = giversHoldMoreThan(wouldHold, limits_.tiesGiveWay || limits_.groupTiesGiveWay);
      const auto busyAbove = busyGiversHoldMoreThan(wouldHold);
      if (auto member = largestGiver(ownGroup->second, holdMoreThan, busyAbove, gives)) {
        const bool evenBusy = heldBy(member->second) > busyAbove;
        return {Room::Kind::taken, Room::Bound::group, std::move(member->second), evenBusy};
      }
    }
    return {Room::Kind::refused, Room::Bound::group, {}};
  }
  if (fits(total_, amount, limits_.capacity)) return {};
  if (amount > limits_.capacity) return {Room::Kind::refused, Room::Bound::all, {}};

  // The whole bound is full: the group that holds the most gives way, through its largest
  // member, when the newcomer's group would still hold less (or as much, where ties give way).
  // The newcomer's own group never does: it holds less than it would.
  const auto groupWouldHold = groupHeld + amount;
  const auto groupsHoldMoreThan = giversHoldMoreThan(groupWouldHold, limits_.tiesGiveWay);
  const auto busyAbove = busyGiversHoldMoreThan(groupWouldHold);
  std::vector<const std::pair<const std::string, Group>*> candidates;
  for (const auto& group : groups_)
    if (group.second.held > groupsHoldMoreThan && group.first != holder.group) candidates.push_back(&group);
  auto member = firstGiver(
      std::move(candidates), [](const auto* group) { return group->second.held; },
      [&](const auto* group) -> std::optional<std::pair<Clock::time_point, std::string>> {
        // The group's own largest giver, whose item competes with the other groups' by age.
        return largestGiver(group->second, 0, group->second.held > busyAbove ? 0 : unbounded, gives);
      });
  if (member) {
    const bool evenBusy = heldByGroup(groupOf_.at(member->second)) > busyAbove;
    return {Room::Kind::taken, Room::Bound::all, std::move(member->second), evenBusy};
  }
  // No other group holds more: where ties inside a group give way, the newcomer's own group,
  // when it holds the most, makes room inside it as at its own ceiling.
  if (limits_.groupTiesGiveWay && ownGroup != groups_.end()) {
    const bool holdsTheMost = std::all_of(groups_.begin(), groups_.end(),
                                          [&](const auto& group) { return group.second.held <= groupHeld; });
    if (holdsTheMost)
      if (auto inside = largestGiver(ownGroup->second, giversHoldMoreThan(wouldHold, true),
                                     busyGiversHoldMoreThan(wouldHold), gives))
        return {Room::Kind::taken, Room::Bound::all, std::move(inside->second),
                heldBy(inside->second) > busyGiversHoldMoreThan(wouldHold)};
  }
  return {Room::Kind::refused, Room::Bound::all, {}};
}

std::string FairShares::fullBound(const Room& room, std::string_view items) const {
  switch (room.bound) {
    case Room::Bound::member:
      return (room.member.empty() ? std::string("it") : room.member) + " held its share of " + std::string(items) +
             ", " + std::to_string(limits_.perMember);
    case Room::Bound::group:
      return "its network held its ceiling of " + std::string(items) + ", " + std::to_string(limits_.perGroup);
    case Room::Bound::all:
    case Room::Bound::none:
      break;
  }
  return std::to_string(limits_.capacity) + " " + std::string(items) + " at once, as many as may be";
}

}  // namespace velto
