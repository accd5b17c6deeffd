#include "core/PromptBound.hpp"

#include <algorithm>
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
  // An asker whose last question ended unanswered.
  struct Cooling {
    Clock::time_point until;
    Clock::duration length{};
  };

  std::mutex lock;
  std::map<std::string, std::size_t> bySender;
  std::size_t inAll = 0;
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
  Held(std::shared_ptr<Places> places, std::string asker) : places(std::move(places)), asker(std::move(asker)) {}
  ~Held() {
    std::lock_guard guard(places->lock);
    places->held.erase(this);
    if (auto found = places->bySender.find(asker); found != places->bySender.end() && --found->second == 0)
      places->bySender.erase(found);
    if (--places->inAll == 0) places->refusals.atRest();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  const std::shared_ptr<Places> places;
  const std::string asker;
};

PromptBound::PromptBound(std::size_t perSender, std::size_t inAll, const Clock& clock)
    : perSender_(perSender), inAll_(inAll), clock_(clock), places_(std::make_shared<Places>()) {}

bool PromptBound::placeIsFree(const std::string& senderID, std::string_view what) const {
  if (!places_->cooling.empty()) {
    const auto now = clock_.now();
    places_->settle(now);
    if (const auto cooling = places_->cooling.find(senderID);
        cooling != places_->cooling.end() && now < cooling->second.until) {
      if (places_->coolingRefusals.refused())
        Loggers::receiver().warn("refused {} from {}: a question of its ended unanswered; it may ask again in {} s",
                                 what, shown(senderID), secondsUntil(now, cooling->second.until));
      return false;
    }
  }
  const auto found = places_->bySender.find(senderID);
  const std::size_t fromSender = found != places_->bySender.end() ? found->second : 0;
  if (fromSender >= perSender_) {
    if (places_->refusals.refused())
      Loggers::receiver().warn("refused {} from {}: {} of its questions already wait for the user", what,
                               shown(senderID), fromSender);
    return false;
  }
  if (places_->inAll >= inAll_) {
    if (places_->refusals.refused())
      Loggers::receiver().warn("refused {} from {}: {} questions already wait for the user", what,
                               shown(senderID), places_->inAll);
    return false;
  }
  return true;
}

bool PromptBound::hasRoom(const std::string& asker) {
  std::lock_guard guard(places_->lock);
  return placeIsFree(asker, "a question");
}

std::shared_ptr<const void> PromptBound::take(const std::string& senderID, std::string_view what) {
  std::lock_guard guard(places_->lock);
  if (!placeIsFree(senderID, what)) return nullptr;
  ++places_->bySender[senderID];
  ++places_->inAll;
  // The handle gives the place back however long it outlives this object.
  auto held = std::make_shared<const Held>(places_, senderID);
  places_->held.insert(held.get());
  return held;
}

void PromptBound::endedUnanswered(const std::shared_ptr<const void>& place) {
  std::lock_guard guard(places_->lock);
  const auto found = places_->held.find(static_cast<const Held*>(place.get()));
  if (found == places_->held.end()) return;
  const auto now = clock_.now();
  places_->settle(now);
  auto [entry, fresh] = places_->cooling.try_emplace((*found)->asker);
  auto& cooling = entry->second;
  // Still remembered: the asker did it again soon after its last cool-down.
  cooling.length = fresh ? Clock::duration(firstCoolDown)
                         : std::min<Clock::duration>(cooling.length * 2, Clock::duration(longestCoolDown));
  cooling.until = now + cooling.length;
}

}  // namespace velto
