#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "ScriptedConnection.hpp"
#include "server/Reply.hpp"

namespace velto::testing {

// Puts a question through a hook as the receiver does and waits on this thread for its answer;
// none when no answer comes in time.
template <class T>
std::optional<T> answerTo(const std::function<void(Reply<T>)>& question,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto state = std::make_shared<ReplyState<T>>();
  auto answered = std::make_shared<std::promise<void>>();
  state->answered().setWaiter([answered] { answered->set_value(); });
  question(Reply<T>(state));
  if (answered->get_future().wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return state->take();
}

}  // namespace velto::testing
