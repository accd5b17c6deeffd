#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "runtime/BlockingPool.hpp"
#include "runtime/ManualClock.hpp"
#include "runtime/Runtime.hpp"

namespace velto::testing {

// The main executor of a test: an io_context run on the test's thread, a manual clock and a
// blocking pool, with `runtime` for the code under test. Nothing runs until the test says so:
//   runUntilIdle()  runs what is ready (and timers due now) until nothing is left;
//   advance(3s)     moves the clock in steps, from one due timer to the next, running what each
//                   step wakes, so a sleep that starts another sleep within the 3 s ends too;
//   runUntil(done)  also waits for other threads (the blocking pool), up to a generous limit.
// Members are destroyed pool first, then clock, then context, which drops waits still pending.
class TestRuntime {
 public:
  TestRuntime() = default;
  // A pool of this many threads: with one, a job of the test's own that waits holds back every
  // other blocking step.
  explicit TestRuntime(std::size_t poolThreads) : pool(poolThreads) {}
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  void runUntilIdle() {
    for (;;) {
      context.restart();
      const auto ran = context.poll() + clock.fireDue();
      if (ran == 0) return;
    }
  }

  void advance(Clock::duration by) {
    const auto target = clock.now() + by;
    runUntilIdle();
    for (auto next = clock.nextDeadline(); next && *next <= target; next = clock.nextDeadline()) {
      clock.moveTo(*next);
      runUntilIdle();
    }
    clock.moveTo(target);
    runUntilIdle();
  }

  // Runs the loop until `done` holds, waiting for work from other threads; false when the limit
  // passed first. The clock does not move.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    runUntilIdle();
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      context.restart();
      context.run_one_for(std::chrono::milliseconds(50));
      runUntilIdle();
    }
    return true;
  }

  asio::io_context context;
  ManualClock clock;
  BlockingPool pool;
  Runtime runtime{context.get_executor(), clock, pool};

 private:
  // Keeps run_one_for waiting for other threads' work even when nothing else is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context);
};

}  // namespace velto::testing
