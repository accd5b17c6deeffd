#include "core/PromptBound.hpp"

#include <spdlog/logger.h>

#include "platform/BurstLog.hpp"
#include "runtime/Loggers.hpp"

namespace velto {
namespace {

std::string_view shown(const std::string& senderID) {
  return senderID.empty() ? std::string_view("(none named)") : std::string_view(senderID);
}

}  // namespace

struct PromptBound::Places {
  std::mutex lock;
  std::map<std::string, std::size_t> bySender;
  std::size_t inAll = 0;
  BurstLog refusals{Loggers::receiver(), "questions refused", "while the questions waiting for the user were at their bound"};
};

PromptBound::PromptBound(std::size_t perSender, std::size_t inAll)
    : perSender_(perSender), inAll_(inAll), places_(std::make_shared<Places>()) {}

bool PromptBound::placeIsFree(const std::string& senderID, std::string_view what) const {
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
  {
    std::lock_guard guard(places_->lock);
    if (!placeIsFree(senderID, what)) return nullptr;
    ++places_->bySender[senderID];
    ++places_->inAll;
  }
  // The handle gives the place back however long it outlives this object.
  return std::shared_ptr<const void>(places_.get(), [places = places_, senderID](const void*) {
    std::lock_guard guard(places->lock);
    if (auto found = places->bySender.find(senderID); found != places->bySender.end() && --found->second == 0)
      places->bySender.erase(found);
    if (--places->inAll == 0) places->refusals.atRest();
  });
}

}  // namespace velto
