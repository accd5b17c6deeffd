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

const FairShares::Giver FairShares::nobodyGives = [](const std::string&) { return std::optional<Clock::time_point>(); };

FairShares::FairShares(Limits limits) : limits_(limits) {
  limits_.capacity = std::max<std::size_t>(limits_.capacity, 1);
  limits_.perMember = std::max<std::size_t>(limits_.perMember, 1);
  limits_.perGroup = std::max<std::size_t>(limits_.perGroup, 1);
}

void FairShares::add(const ShareHolder& holder, std::size_t amount) {
  if (amount == 0) return;
  auto& group = groups_[holder.group];
  group.held += amount;
  group.members[holder.member] += amount;
  groupOf_[holder.member] = holder.group;
  total_ += amount;
}

void FairShares::remove(const ShareHolder& holder, std::size_t amount) {
  const auto group = groups_.find(holder.group);
  if (group == groups_.end()) return;
  const auto member = group->second.members.find(holder.member);
  if (member == group->second.members.end()) return;
  amount = std::min(amount, member->second);
  member->second -= amount;
  group->second.held -= amount;
  total_ -= amount;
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
    const Group& group, std::size_t fewerThan, const Giver& gives) const {
  std::vector<const std::pair<const std::string, std::size_t>*> candidates;
  for (const auto& member : group.members)
    if (member.second > fewerThan) candidates.push_back(&member);
  return firstGiver(
      std::move(candidates), [](const auto* member) { return member->second; },
      [&](const auto* member) -> std::optional<std::pair<Clock::time_point, std::string>> {
        if (auto since = gives(member->first)) return std::pair(*since, member->first);
        return std::nullopt;
      });
}

std::size_t FairShares::giversHoldMoreThan(std::size_t wouldHold) const {
  return limits_.tiesGiveWay && wouldHold > 0 ? wouldHold - 1 : wouldHold;
}

FairShares::Room FairShares::roomFor(const ShareHolder& holder, const Giver& gives, std::size_t amount) const {
  const auto mine = heldBy(holder.member);
  // What the newcomer's member, or group, would hold once let in: only those that hold more
  // than that (or as much, where ties give way) make room for it.
  const auto wouldHold = mine + amount;
  if (wouldHold > limits_.perMember) {
    if (mine > 0 && gives(holder.member)) return {Room::Kind::taken, Room::Bound::member, holder.member};
    return {Room::Kind::refused, Room::Bound::member, {}};
  }
  const auto ownGroup = groups_.find(holder.group);
  const auto groupHeld = ownGroup != groups_.end() ? ownGroup->second.held : 0;
  if (groupHeld + amount > limits_.perGroup) {
    if (ownGroup != groups_.end())
      if (auto member = largestGiver(ownGroup->second, giversHoldMoreThan(wouldHold), gives))
        return {Room::Kind::taken, Room::Bound::group, std::move(member->second)};
    return {Room::Kind::refused, Room::Bound::group, {}};
  }
  if (total_ + amount <= limits_.capacity) return {};

  // The whole bound is full: the group that holds the most gives way, through its largest
  // member, when the newcomer's group would still hold less (or as much, where ties give way).
  // The newcomer's own group never does: it holds less than it would.
  const auto groupsHoldMoreThan = giversHoldMoreThan(groupHeld + amount);
  std::vector<const std::pair<const std::string, Group>*> candidates;
  for (const auto& group : groups_)
    if (group.second.held > groupsHoldMoreThan && group.first != holder.group) candidates.push_back(&group);
  auto member = firstGiver(
      std::move(candidates), [](const auto* group) { return group->second.held; },
      [&](const auto* group) -> std::optional<std::pair<Clock::time_point, std::string>> {
        // The group's own largest giver, whose item competes with the other groups' by age.
        return largestGiver(group->second, 0, gives);
      });
  if (member) return {Room::Kind::taken, Room::Bound::all, std::move(member->second)};
  return {Room::Kind::refused, Room::Bound::all, {}};
}

}  // namespace velto
