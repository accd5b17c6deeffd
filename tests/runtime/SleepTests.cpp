/*
 * Checks sleeps on two clocks. With the manual clock time moves only when a test advances it, so
 * wake-up times are compared exactly; with the system clock callbacks come from real time, so
 * tests check order and that nothing wakes early. Both are used through deadlines, which may lie
 * in the past, and a sleep that is cancelled ends with operation_aborted, as an exception or as a
 * value.
 */
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RuntimeTestSupport.hpp"
#include "TestRuntime.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::isAborted;

TEST(Sleep, SleepersWakeInDeadlineOrderAsTheClockAdvances) {
  testing::TestRuntime main;
  const auto start = main.clock.now();
  std::vector<std::pair<int, Clock::duration>> woken;
  for (const int seconds : {3, 1, 2, 1}) {
    main.runtime.spawn([&, seconds]() -> asio::awaitable<void> {
      co_await main.runtime.sleep(std::chrono::seconds(seconds));
      woken.emplace_back(seconds, main.clock.now() - start);
    });
  }
  main.advance(2s);
  // The two sleepers of 1 s see the clock at 1 s, not at 2 s: the advance stops at each deadline
  // on its way and runs what is due there.
  const std::vector<std::pair<int, Clock::duration>> firstTwo{{1, 1s}, {1, 1s}, {2, 2s}};
  EXPECT_EQ(woken, firstTwo);
  // Brings the total to 2.999 s, one millisecond short of the last sleeper's deadline.
  main.advance(999ms);
  EXPECT_EQ(woken.size(), 3u);
  main.advance(1ms);
  EXPECT_EQ(woken.back(), (std::pair<int, Clock::duration>{3, 3s}));
}

TEST(Sleep, AnAdvanceRunsTheSleepsThatStartWithinIt) {
  testing::TestRuntime main;
  int ticks = 0;
  main.runtime.spawn([&]() -> asio::awaitable<void> {
    for (;;) {
      co_await main.runtime.sleep(150ms);
      ++ticks;
    }
  });
  // Each sleep starts where the one before ended: 19 of them end at 2850 ms, and the 20th is due
  // at 3000 ms, just past this advance.
  main.advance(2999ms);
  EXPECT_EQ(ticks, 19);
  main.advance(1ms);
  EXPECT_EQ(ticks, 20);
}

TEST(Sleep, AZeroSleepEndsInALaterTurnWithoutMovingTheClock) {
  testing::TestRuntime main;
  const auto start = main.clock.now();
  bool woke = false;
  main.runtime.spawn([&]() -> asio::awaitable<void> {
    co_await main.runtime.sleep(0s);
    // A deadline already behind the clock counts as due, so this wait ends as the zero sleep does.
    co_await main.runtime.sleepUntil(start - 1s);
    woke = true;
  });
  main.runUntilIdle();
  EXPECT_TRUE(woke);
  EXPECT_EQ(main.clock.now(), start);
}

// Code for which a cut-short sleep is no error takes the cancellation as a value.
TEST(Sleep, ThroughAsTupleACancellationIsAnErrorCode) {
  testing::TestRuntime main;
  std::error_code ended;
  const auto task = main.runtime.spawn([&]() -> asio::awaitable<void> {
    const auto deadline = main.clock.now() + 5s;
    auto sleeping = asyncSleepUntil(main.clock, deadline, asio::experimental::as_tuple(asio::use_awaitable));
    // The completion carries only an error code, so the await yields a tuple of one element, which
    // `tie` stores in `ended`.
    std::tie(ended) = co_await std::move(sleeping);
  });
  main.runUntilIdle();
  task.cancel();
  main.runUntilIdle();
  EXPECT_EQ(ended, asio::error::operation_aborted);
  EXPECT_TRUE(task.isFinished());
  EXPECT_FALSE(task.error());
}

// The system clock on a real io_context, as velto-peer runs it: `run` returns once every sleep
// and every blocking job has ended or been cancelled, and not before.
TEST(Sleep, SystemClockOnAnIoContext) {
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(context.get_executor(), clock, pool);
  std::vector<int> order;
  // One start for every deadline: a loaded machine may start the tasks far apart.
  const auto start = clock.now();
  for (const int milliseconds : {30, 10, 20}) {
    runtime.spawn([&, milliseconds]() -> asio::awaitable<void> {
      const auto deadline = start + std::chrono::milliseconds(milliseconds);
      co_await runtime.sleepUntil(deadline);
      EXPECT_GE(clock.now(), deadline);
      order.push_back(milliseconds);
    });
  }
  // This sleep alone would keep `run` from returning for a day; the task below has to cancel it.
  const auto forever = runtime.spawn([&]() -> asio::awaitable<void> { co_await runtime.sleep(24h); });
  int blockingResult = 0;
  runtime.spawn([&]() -> asio::awaitable<void> {
    co_await runtime.sleep(40ms);
    forever.cancel();
    const auto work = [] { return 9; };
    // Started after the last sleep has gone: `run` must still wait for the pool's answer, although
    // no timer is left to hold it.
    blockingResult = co_await runtime.runBlocking(work);
  });
  context.run();
  EXPECT_EQ(blockingResult, 9);
  EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(isAborted(forever.error()));

  const auto timer = clock.schedule(clock.now() + 1h, [] { FAIL() << "a cancelled callback ran"; });
  // True means the callback was withdrawn before it ran; the second call finds nothing to withdraw
  // and returns false.
  EXPECT_TRUE(clock.cancel(timer));
  EXPECT_FALSE(clock.cancel(timer));
}

// A deadline earlier than every one waiting wakes the clock's thread at its time, not at theirs;
// a deadline already past is due at once.
TEST(Sleep, SystemClockWakesForAnEarlierDeadline) {
  SystemClock clock;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> fired;
  const auto record = [&](std::string what) {
    return [&, what] {
      std::lock_guard guard(lock);
      fired.push_back(what);
      changed.notify_all();
    };
  };
  // Scheduled first, so that the clock may already be waiting for the distant deadline when the
  // nearer ones arrive.
  const auto later = clock.schedule(clock.now() + 1h, record("later"));
  const auto start = clock.now();
  clock.schedule(start + 30ms, record("soon"));
  clock.schedule(start - 1s, record("past"));
  std::unique_lock guard(lock);
  // The callbacks run off this thread. The predicate is checked under the lock, so callbacks that
  // fired before the wait began are not missed.
  ASSERT_TRUE(changed.wait_for(guard, 60s, [&] { return fired.size() == 2; }));
  EXPECT_EQ(fired, (std::vector<std::string>{"past", "soon"}));
  EXPECT_GE(clock.now(), start + 30ms);
  // Success shows that it had not fired. Its callback refers to locals that are destroyed before
  // the clock, so it must not stay scheduled.
  EXPECT_TRUE(clock.cancel(later));
}

}  // namespace
}  // namespace velto
