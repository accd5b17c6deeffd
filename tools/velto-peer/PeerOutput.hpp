#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/Json.hpp"
#include "server/OfferPrompt.hpp"
#include "server/PairPrompt.hpp"
#include "server/ReceiverEvent.hpp"

namespace velto::peer {

// The peer's standard output: one JSON object per line, each flushed as it is written, from
// any thread. Members keep the order in which they are set, so each line starts with what it
// is ("ready", "event", "prompt").
//
// Lines are written by a thread of their own, in the order in which they came: a reader that
// is slow, or stops reading, holds up that thread only, never the receiver that reports.
class PeerOutput {
 public:
  // Writes to the descriptor `fd`, which it does not close.
  explicit PeerOutput(int fd);
  // Writes what is still queued, waiting at most a few seconds for a reader that stopped.
  ~PeerOutput();
  PeerOutput(const PeerOutput&) = delete;
  PeerOutput& operator=(const PeerOutput&) = delete;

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
  struct Queue;
  std::shared_ptr<Queue> queue_;  // shared with the writing thread, which may outlive this
};

}  // namespace velto::peer
