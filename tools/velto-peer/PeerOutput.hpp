#pragma once

#include <mutex>
#include <ostream>

#include "kit/Json.hpp"
#include "server/OfferPrompt.hpp"
#include "server/PairPrompt.hpp"
#include "server/ReceiverEvent.hpp"

namespace velto::peer {

// The peer's standard output: one JSON object per line, each flushed as it is written, from
// any thread. Members keep the order in which they are set, so each line starts with what it
// is ("ready", "event", "prompt").
class PeerOutput {
 public:
  explicit PeerOutput(std::ostream& out) : out_(out) {}

  void ready(std::int64_t port, const std::string& deviceID);
  void event(const ReceiverEvent& event);
  void prompt(const PairPrompt& prompt);
  void prompt(const OfferPrompt& prompt);

  using Line = nlohmann::ordered_json;

  // Any other line.
  void line(const Line& value);

  // The lines' JSON, for each kind of line.
  static Line eventJSON(const ReceiverEvent& event);
  static Line promptJSON(const PairPrompt& prompt);
  static Line promptJSON(const OfferPrompt& prompt);

 private:
  std::mutex lock_;
  std::ostream& out_;
};

}  // namespace velto::peer
