#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/BlockingPool.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Promise.hpp"
#include "runtime/Sleep.hpp"
#include "runtime/Task.hpp"

namespace velto {

// What `runBlocking(work)` gives back: what `work` returns, called with a stop token when it
// takes one.
template <class Work>
using BlockingResult = std::remove_cvref_t<typename std::conditional_t<std::is_invocable_v<Work&, std::stop_token>,
                                                                       std::invoke_result<Work&, std::stop_token>,
                                                                       std::invoke_result<Work&>>::type>;

namespace detail {

template <class Work>
decltype(auto) callBlocking(Work& work, std::stop_token stop) {
  if constexpr (std::is_invocable_v<Work&, std::stop_token>)
    return work(std::move(stop));
  else
    return work();
}

}  // namespace detail

// The main actor of a process: the one executor on which the core's state lives and its tasks
// run, the clock that their sleeps and deadlines read, and the pool for their blocking work. The
// core is written against this, never against an io_context: in tests and velto-peer the
// executor is an io_context's run on the calling thread, in the application a PostingExecutor
// that queues work on the GUI thread.
//
// A cheap value: copy it into each object that needs it. The composition root (velto-peer's
// main, the application, TestRuntime in tests) owns the executor's context, the clock and the
// pool, and destroys the pool and the clock before the context.
//
//   Task send = runtime.spawn([this]() -> asio::awaitable<void> { co_await runtime_.sleep(3s); });
//   const auto work = [path](std::stop_token stop) { return copy(path, stop); };
//   auto size = co_await runtime.runBlocking(work);   // a named lambda: see the GCC 12 note below
//
// GCC 12 mishandles temporaries with destructors built inside a co_await expression (a lambda,
// a string, a std::function made in the call): make them named locals first, then co_await.
//
// Concurrency: use it on the main executor. Other threads hand work to it with
// asio::post(runtime.executor(), function).
class Runtime {
 public:
  Runtime(asio::any_io_executor executor, Clock& clock, BlockingPool& pool)
      : executor_(std::move(executor)), clock_(&clock), pool_(&pool) {}

  const asio::any_io_executor& executor() const { return executor_; }
  Clock& clock() const { return *clock_; }
  BlockingPool& pool() const { return *pool_; }
  Clock::time_point now() const { return clock_->now(); }

  template <class Body>
  Task spawn(Body body) const {
    return velto::spawn(executor_, std::move(body));
  }

  // The deadline is taken when sleep() is called. Cancellable: a cancelled sleep throws
  // operation_aborted at once (asyncSleepUntil with as_tuple gives it as an error code instead).
  template <class Rep, class Period>
  asio::awaitable<void> sleep(std::chrono::duration<Rep, Period> duration) const {
    return sleepUntil(clock_->now() + std::chrono::duration_cast<Clock::duration>(duration));
  }
  asio::awaitable<void> sleepUntil(Clock::time_point deadline) const {
    return asyncSleepUntil(*clock_, deadline, asio::use_awaitable);
  }

  // Runs `work` on the pool and resumes on the caller's executor with what it returned, or
  // rethrows what it threw. `work` may take a std::stop_token: cancelling the caller lets it go
  // on at once (operation_aborted) and requests that stop, while `work` may still be running,
  // so `work` must own everything it touches (capture by value or shared_ptr). The result must
  // be copyable.
  template <class Work>
  asio::awaitable<BlockingResult<Work>> runBlocking(Work work) const;

 private:
  asio::any_io_executor executor_;
  Clock* clock_;
  BlockingPool* pool_;
};

template <class Work>
asio::awaitable<BlockingResult<Work>> Runtime::runBlocking(Work work) const {
  using Result = BlockingResult<Work>;
  Promise<Result> result;
  std::stop_source stop;
  BlockingPool::Job job = [result, work = std::make_shared<Work>(std::move(work))](std::stop_token token) {
    try {
      if constexpr (std::is_void_v<Result>) {
        detail::callBlocking(*work, std::move(token));
        result.set();
      } else {
        result.set(detail::callBlocking(*work, std::move(token)));
      }
    } catch (...) {
      result.fail(std::current_exception());
    }
  };
  // However this coroutine ends, the job is asked to stop; after its end that changes nothing.
  struct StopOnExit {
    std::stop_source source;
    ~StopOnExit() { source.request_stop(); }
  } stopOnExit{stop};
  pool_->submit(std::move(job), stop);
  auto waiting = result.wait();
  co_return co_await std::move(waiting);
}

}  // namespace velto
