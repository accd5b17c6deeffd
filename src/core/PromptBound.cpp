#include "core/PromptBound.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <spdlog/logger.h>

#include "platform/BurstLog.hpp"
#include "runtime/Loggers.hpp"

namespace velto {
namespace {

std::string_view shown(const std::string& senderID) {
  return senderID.empty() ? std::string_view("(none named)") : std::string_view(senderID);
}

// Whole seconds, rounded up, for the log.
long long secondsUntil(Clock::time_point now, Clock::time_point then) {
  return std::chrono::ceil<std::chrono::seconds>(then - now).count();
}

}  // namespace

struct PromptBound::Places {
  explicit Places(FairShares::Limits limits) : shares(limits) {}

  // A network whose last question ended unanswered.
  struct Cooling {
    Clock::time_point until;
    Clock::duration length{};
  };

  std::mutex lock;
  FairShares shares;
  std::set<const Held*> held;
  std::map<std::string, Cooling> cooling;
  BurstLog refusals{Loggers::receiver(), "questions refused", "while the questions waiting for the user were at their bound"};
  BurstLog coolingRefusals{Loggers::receiver(), "questions refused",
                           "while their askers cooled down after questions that ended unanswered"};

  // Forgets the cool-downs that are long over; the burst of refusals ends once nobody cools down.
  void settle(Clock::time_point now) {
    std::erase_if(cooling, [&](const auto& entry) { return now >= entry.second.until + forgetCoolDownAfter; });
    if (std::none_of(cooling.begin(), cooling.end(), [&](const auto& entry) { return now < entry.second.until; }))
      coolingRefusals.atRest();
  }
};

// A place while its question waits; it goes back when the last handle goes.
struct PromptBound::Held {
  Held(std::shared_ptr<Places> places, ShareHolder asker) : places(std::move(places)), asker(std::move(asker)) {}
  ~Held() {
    std::lock_guard guard(places->lock);
    places->held.erase(this);
    places->shares.remove(asker);
    if (places->shares.empty()) places->refusals.atRest();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  const std::shared_ptr<Places> places;
  const ShareHolder asker;
};

PromptBound::PromptBound(std::size_t perSender, std::size_t perNetwork, std::size_t inAll, const Clock& clock)
    : clock_(clock), places_(std::make_shared<Places>(FairShares::Limits{inAll, perSender, perNetwork})) {}

bool PromptBound::placeIsFree(const ShareHolder& asker, std::string_view what) const {
  if (!places_->cooling.empty()) {
    const auto now = clock_.now();
    places_->settle(now);
    if (const auto cooling = places_->cooling.find(asker.group);
        cooling != places_->cooling.end() && now < cooling->second.until) {
      if (places_->coolingRefusals.refused()) {
        if (asker.group == asker.member)
          Loggers::receiver().warn("refused {} from {}: a question of its ended unanswered; it may ask again in {} s",
                                   what, shown(asker.member), secondsUntil(now, cooling->second.until));
        else
          Loggers::receiver().warn(
              "refused {} from {}: a question of its network {} ended unanswered; it may ask again in {} s", what,
              shown(asker.member), asker.group, secondsUntil(now, cooling->second.until));
      }
      return false;
    }
  }
  // No waiting question gives way: a place is free, or the question is refused.
  const auto room = places_->shares.roomFor(asker, FairShares::nobodyGives);
  if (room.kind == FairShares::Room::Kind::free) return true;
  if (places_->refusals.refused()) {
    const auto& shares = places_->shares;
    switch (room.bound) {
      case FairShares::Room::Bound::member:
        Loggers::receiver().warn("refused {} from {}: {} of its questions already wait for the user", what,
                                 shown(asker.member), shares.heldBy(asker.member));
        break;
      case FairShares::Room::Bound::group:
        Loggers::receiver().warn("refused {} from {}: {} questions of its network {} already wait for the user", what,
                                 shown(asker.member), shares.heldByGroup(asker.group), asker.group);
        break;
      default:
        Loggers::receiver().warn("refused {} from {}: {} questions already wait for the user", what,
                                 shown(asker.member), shares.total());
    }
  }
  return false;
}

bool PromptBound::hasRoom(const ShareHolder& asker) {
  std::lock_guard guard(places_->lock);
  return placeIsFree(asker, "a question");
}

std::shared_ptr<const void> PromptBound::take(const ShareHolder& asker, std::string_view what) {
  std::lock_guard guard(places_->lock);
  if (!placeIsFree(asker, what)) return nullptr;
  places_->shares.add(asker);
  // The handle gives the place back however long it outlives this object.
  auto held = std::make_shared<const Held>(places_, asker);
  places_->held.insert(held.get());
  return held;
}

void PromptBound::endedUnanswered(const std::shared_ptr<const void>& place) {
  std::lock_guard guard(places_->lock);
  const auto found = places_->held.find(static_cast<const Held*>(place.get()));
  if (found == places_->held.end()) return;
  const auto now = clock_.now();
  places_->settle(now);
  // The network cools down: a machine that takes another address of its /64 is still its own.
  auto [entry, fresh] = places_->cooling.try_emplace((*found)->asker.group);
  auto& cooling = entry->second;
  // Still remembered: the network did it again soon after its last cool-down.
  cooling.length = fresh ? Clock::duration(firstCoolDown)
                         : std::min<Clock::duration>(cooling.length * 2, Clock::duration(longestCoolDown));
  cooling.until = now + cooling.length;
}

}  // namespace velto
