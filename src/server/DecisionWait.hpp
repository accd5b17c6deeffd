#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "https/Channel.hpp"
#include "https/RequestContext.hpp"
#include "server/OneShot.hpp"
#include "server/Reply.hpp"

namespace velto {

// How a wait for the user's decision ended.
enum class WaitEnd { decided, timedOut, disconnected };

template <class T>
struct Waited {
  WaitEnd end = WaitEnd::disconnected;
  std::optional<T> decision;  // present when `end` is `decided`
};

// Runs `ask` (which puts the question to the user through a hook and answers its reply) in a
// race against the time-out and the close of the request's connection; whichever comes first
// decides. The losers are cancelled and awaited: a decision still pending has its reply
// cancelled, so the asking side withdraws its prompt, and its late answer is discarded.
asio::awaitable<WaitEnd> raceDecision(std::shared_ptr<Channel> channel, std::shared_ptr<ReplySignal> reply,
                                      std::function<void()> ask, std::chrono::duration<double> timeout);

template <class T>
asio::awaitable<Waited<T>> waitForDecision(const RequestContext& context, std::chrono::duration<double> timeout,
                                           std::function<void(Reply<T>)> ask) {
  auto state = std::make_shared<ReplyState<T>>();
  // Named first: GCC 12 mishandles temporaries built inside a co_await expression.
  std::function<void()> start = [state, ask = std::move(ask)] { ask(Reply<T>(state)); };
  const auto end = co_await raceDecision(context.channel, state, std::move(start), timeout);
  Waited<T> waited{end, std::nullopt};
  if (end == WaitEnd::decided) waited.decision = state->take();
  co_return waited;
}

}  // namespace velto
