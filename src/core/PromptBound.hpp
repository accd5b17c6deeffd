#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velto {

// How many questions (offers and pairings) may wait for the user at once, from one asker and
// from all askers together. Each question holds its request and its items until the user
// answers (up to two minutes): beyond either bound a question is refused at once; the log says
// why for the first refusal of a burst, and counts the burst once no question waits any more
// (every minute while it goes on).
//
//   auto place = bound->take("host 192.168.1.20", "an offer");   // on the receiver's thread
//   if (!place) return reply(OfferDecision::decline);
//   // keep `place` until the question is answered
//
// `asker` names who asks, as the log shows it; askers of one name share their places.
//
// Concurrency: any thread. Places may be given back after the bound has gone.
class PromptBound {
 public:
  PromptBound(std::size_t perSender, std::size_t inAll);

  // One place for a question from `asker`, held as long as the returned handle (or a copy)
  // lives; none, and a log line naming `what`, when a bound is reached.
  std::shared_ptr<const void> take(const std::string& asker, std::string_view what);
  // Whether `take` would give `asker` a place now; takes none. A no is a refusal (its asker
  // is turned away unread), counted and logged as `take`'s are.
  bool hasRoom(const std::string& asker);

 private:
  struct Places;
  // Whether a place is free, logging a refusal when none is; with `places.lock` held.
  bool placeIsFree(const std::string& senderID, std::string_view what) const;

  const std::size_t perSender_;
  const std::size_t inAll_;
  std::shared_ptr<Places> places_;
};

}  // namespace velto
