/*
 * Checks how a promise and the coroutines waiting for it meet: settling from another thread,
 * settling twice, failing, cancelling a wait and racing it against a sleep. Copies of a promise
 * share one state, so a coroutine holds its own copy while the test settles another. A waiter
 * resumes only when the test turns the loop, which is why nearly every step is followed by a run
 * of it.
 */
#include "runtime/Promise.hpp"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>

#include "RuntimeTestSupport.hpp"
#include "TestRuntime.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::isAborted;

class PromiseTest : public ::testing::Test {
 protected:
  testing::TestRuntime main;
  // Refers into `main`, which therefore has to be declared before it.
  Runtime& runtime = main.runtime;
};

TEST_F(PromiseTest, ASetOnAnotherThreadResumesTheWaiterOnTheMainThread) {
  Promise<int> answer;
  std::optional<int> got;
  std::thread::id resumedOn;
  const auto task = runtime.spawn([&, answer]() -> asio::awaitable<void> {
    got = co_await answer.wait();
    resumedOn = std::this_thread::get_id();
  });
  // Brings the task to its wait first, so that the value finds a suspended waiter and not one that
  // has yet to start.
  main.runUntilIdle();
  std::thread setter([answer] { answer.set(42); });
  // The value comes from another thread, so the loop can be idle before it arrives; running until
  // a condition holds bridges that gap.
  ASSERT_TRUE(main.runUntil([&] { return task.isFinished(); }));
  setter.join();
  EXPECT_EQ(got, 42);
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(PromiseTest, TheFirstSettlementWinsAndEveryWaiterGetsIt) {
  Promise<std::string> answer;
  std::vector<std::string> got;
  const auto waiter = [&, answer]() -> asio::awaitable<void> { got.push_back(co_await answer.wait()); };
  runtime.spawn(waiter);
  main.runUntilIdle();
  EXPECT_TRUE(answer.set("first"));
  EXPECT_FALSE(answer.set("second"));
  EXPECT_FALSE(answer.fail(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_TRUE(answer.isSettled());
  runtime.spawn(waiter);  // after the value: ends at once
  main.runUntilIdle();
  EXPECT_EQ(got, (std::vector<std::string>{"first", "first"}));
}

TEST_F(PromiseTest, AFailureIsRethrownInTheWaiter) {
  Promise<void> done;
  const auto task = runtime.spawn([done]() -> asio::awaitable<void> { co_await done.wait(); });
  main.runUntilIdle();
  done.fail(std::make_exception_ptr(std::runtime_error("refused")));
  main.runUntilIdle();
  ASSERT_TRUE(task.error());
  EXPECT_THROW(std::rethrow_exception(task.error()), std::runtime_error);
}

TEST_F(PromiseTest, ACancelledWaitLeavesThePromiseToLaterWaiters) {
  Promise<void> done;
  int ended = 0;
  const auto waiter = [&, done]() -> asio::awaitable<void> {
    co_await done.wait();
    ++ended;
  };
  const auto cancelled = runtime.spawn(waiter);
  main.runUntilIdle();
  cancelled.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(isAborted(cancelled.error()));

  const auto later = runtime.spawn(waiter);
  main.runUntilIdle();
  EXPECT_FALSE(later.isFinished());
  done.set();
  main.runUntilIdle();
  EXPECT_TRUE(later.isFinished());
  EXPECT_FALSE(later.error());
  // Only the later waiter counted: the cancelled one left its wait by an exception and skipped the
  // increment.
  EXPECT_EQ(ended, 1);
}

// "This or a time-out": whichever ends first wins, the other is cancelled and withdrawn.
TEST_F(PromiseTest, RacesATimeOut) {
  struct Case {
    std::optional<Clock::duration> answerAfter;
    std::variant<int, std::monostate> outcome;
    Clock::duration endedAfter;
  };
  const Case cases[] = {
      {1s, 7, 1s},
      {std::nullopt, std::monostate{}, 3s},
      {5s, std::monostate{}, 3s},
  };
  for (const auto& c : cases) {
    testing::TestRuntime loop;
    Promise<int> answer;
    const auto start = loop.clock.now();
    // The outer optional tells a race that never ended from one that the sleep won, which is a
    // monostate.
    std::optional<std::variant<int, std::monostate>> outcome;
    Clock::duration endedAfter{};
    loop.runtime.spawn([&]() -> asio::awaitable<void> {
      // The variant holds the result of whichever wait ended first: the int of the promise, or a
      // monostate for the sleep, which returns nothing.
      auto either = answer.wait() || loop.runtime.sleep(3s);
      outcome = co_await std::move(either);
      endedAfter = loop.clock.now() - start;
    });
    if (c.answerAfter) {
      loop.runtime.spawn([&]() -> asio::awaitable<void> {
        co_await loop.runtime.sleep(*c.answerAfter);
        answer.set(7);
      });
    }
    // Goes past both the 3 s time-out and the latest answer. In the last case the race ends at 3 s
    // and the set at 5 s must change nothing.
    loop.advance(10s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_EQ(endedAfter, c.endedAfter);
    EXPECT_FALSE(loop.clock.nextDeadline()) << "no timer is left behind";
  }
}

}  // namespace
}  // namespace velto
