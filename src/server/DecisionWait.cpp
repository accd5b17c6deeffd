#include "server/DecisionWait.hpp"

#include <time.h>

#include <array>
#include <exception>

#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "https/UseTuple.hpp"

#include "server/AwaitReply.hpp"

namespace velto {
namespace {


// A monotonic clock that goes on while the computer sleeps, so that a decision time-out
// counts the time the lid was closed.
struct BootClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;  // a clock requirement that nothing here reads
  static time_point now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(duration(static_cast<rep>(now.tv_sec) * 1'000'000'000 + now.tv_nsec));
  }
};

using Result = std::optional<WaitEnd>;

asio::awaitable<Result> decisionChild(std::shared_ptr<ReplySignal> reply, std::function<void()> ask) {
  ask();
  co_await waitForAnswer(std::move(reply));
  co_return WaitEnd::decided;
}

asio::awaitable<Result> timeoutChild(std::chrono::duration<double> timeout) {
  asio::basic_waitable_timer<BootClock> timer(co_await asio::this_coro::executor,
                                              std::chrono::duration_cast<BootClock::duration>(timeout));
  auto [error] = co_await timer.async_wait(useTuple);
  if (error) co_return std::nullopt;  // cut short by cancellation: no time-out
  co_return WaitEnd::timedOut;
}

asio::awaitable<Result> disconnectChild(std::shared_ptr<OneShot> closed) {
  std::function<void()> stopWaiting = [closed] { closed->fire(); };
  co_await waitFor(closed, std::move(stopWaiting));
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
  co_return WaitEnd::disconnected;
}

// The race ends with the first child that yields a result; children that yield nothing pass.
struct FirstResult {
  asio::cancellation_type_t operator()(const std::exception_ptr&, const Result& result) const {
    return result ? asio::cancellation_type::all : asio::cancellation_type::none;
  }
};

}  // namespace

asio::awaitable<WaitEnd> raceDecision(std::shared_ptr<Channel> channel, std::shared_ptr<ReplySignal> reply,
                                      std::function<void()> ask, std::chrono::duration<double> timeout) {
  // The connection idles while the user decides: it must not be closed to make room for others.
  // One that is closing already is gone for the question: nobody is asked.
  const Channel::Busy busy(channel);
  if (!busy) co_return WaitEnd::disconnected;
  auto closed = std::make_shared<OneShot>();
  if (channel) channel->whenClosed([closed] { closed->fire(); });
  const auto executor = co_await asio::this_coro::executor;
  // Built before the co_await: GCC 12 mishandles temporaries built inside a co_await expression.
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, decisionChild(reply, std::move(ask)), asio::experimental::deferred),
      asio::co_spawn(executor, timeoutChild(timeout), asio::experimental::deferred),
      asio::co_spawn(executor, disconnectChild(closed), asio::experimental::deferred));
  auto [order, decisionError, decided, timeoutError, timedOut, disconnectError, disconnected] =
      co_await group.async_wait(FirstResult{}, asio::use_awaitable);
  const std::array<Result, 3> results{decided, timedOut, disconnected};
  for (const auto index : order)
    if (results[index]) co_return *results[index];
  co_return WaitEnd::disconnected;
}

}  // namespace velto
