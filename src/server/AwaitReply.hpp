#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

#include "server/OneShot.hpp"
#include "server/Reply.hpp"

namespace velto {

// Waits until the signal fires. When the waiting task is cancelled, runs `onCancel` and goes on
// waiting: the wait ends only when the signal fires.
asio::awaitable<void> waitFor(std::shared_ptr<OneShot> signal, std::function<void()> onCancel);

// Waits for a reply's answer. Cancelling the wait cancels the reply, whose asking side then
// answers at once.
asio::awaitable<void> waitForAnswer(std::shared_ptr<ReplySignal> reply);

// Puts a question to the application and waits, without a time-out, for its answer, given
// through `state` (which others may hold, to cancel the question).
template <class T>
asio::awaitable<T> ask(std::shared_ptr<ReplyState<T>> state, std::function<void(Reply<T>)> question) {
  question(Reply<T>(state));
  std::shared_ptr<ReplySignal> signal = state;  // named: see waitForAnswer
  co_await waitForAnswer(std::move(signal));
  co_return std::move(*state->take());
}

template <class T>
asio::awaitable<T> ask(std::function<void(Reply<T>)> question) {
  return ask<T>(std::make_shared<ReplyState<T>>(), std::move(question));
}

}  // namespace velto
