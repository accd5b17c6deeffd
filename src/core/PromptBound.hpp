#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "https/FairShares.hpp"
#include "runtime/Clock.hpp"

namespace velto {

// How many questions (offers and pairings) may wait for the user at once, from one asker, from
// the askers of one network (the addresses of an IPv6 /64, which one machine may take as it
// likes) and from all askers together, and how soon an asker may ask again after a question of
// its ended unanswered. Each question holds its request and its items until the user answers
// (up to two minutes): the counts are `FairShares`, and past any bound a question is refused
// at once. No waiting question makes room for a newcomer: a prompt that the person may be
// reading is never withdrawn for another asker, however many the first holds, since withdrawing
// a person's prompt for a crowd is worse than turning the crowd's next question away; the
// shares keep any one asker, or network, from taking every place. A question that its asker
// withdrew (it hung up) or that timed out puts the asker's network (for an IPv4 address or a
// paired device: the asker) in a cool-down, during which the questions of all its askers are
// refused the same way: otherwise one host that offers and hangs up in a loop, taking a new
// address of its /64 each time, keeps the window busy with prompts that come and go. The
// cool-down doubles with each such question that follows within `forgetCoolDownAfter` of the
// last cool-down's end, up to `longestCoolDown`. The log says why for the first refusal of a
// burst, and counts the burst once the bound is at rest (every minute while it goes on).
//
//   auto place = bound->take({"host 192.168.1.20", "host 192.168.1.20"}, "an offer");
//   if (!place) return reply(OfferDecision::decline);
//   // keep `place` until the question is answered; when it ends unanswered:
//   bound->endedUnanswered(place);
//
// An asker's `member` names it as the log shows it; askers of one name share their places.
//
// Concurrency: any thread. Places may be given back after the bound has gone. The clock must
// outlive the bound.
class PromptBound {
 public:
  static constexpr std::chrono::seconds firstCoolDown{2};
  static constexpr std::chrono::seconds longestCoolDown{60};
  static constexpr std::chrono::seconds forgetCoolDownAfter{60};

  PromptBound(std::size_t perSender, std::size_t perNetwork, std::size_t inAll, const Clock& clock);

  // One place for a question from `asker`, held as long as the returned handle (or a copy)
  // lives; none, and a log line naming `what`, when a bound is reached or the asker's network
  // cools down.
  std::shared_ptr<const void> take(const ShareHolder& asker, std::string_view what);
  // Whether `take` would give `asker` a place now; takes none. A no is a refusal (its asker
  // is turned away unread), counted and logged as `take`'s are.
  bool hasRoom(const ShareHolder& asker);
  // The question that holds `place` (a handle of this bound's `take`; any other is ignored)
  // ends without the user's answer: its asker cools down.
  void endedUnanswered(const std::shared_ptr<const void>& place);

 private:
  struct Places;
  struct Held;
  // Whether a place is free, logging a refusal when none is; with `places.lock` held.
  bool placeIsFree(const ShareHolder& asker, std::string_view what) const;

  const Clock& clock_;
  std::shared_ptr<Places> places_;
};

}  // namespace velto
