/*
 * Follows a task from spawn to its end: when its body starts, how cancelling reaches it, how its
 * error gets out and what its handles mean. Spawning and cancelling only arrange work; the body
 * moves when the test turns the loop, so each test can look at the state in between. A
 * cancellation shows up inside the coroutine as an exception from a wait, and if nothing catches
 * it, it becomes the task's error.
 */
#include "runtime/Task.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RuntimeTestSupport.hpp"
#include "TestRuntime.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::isAborted;

class TaskTest : public ::testing::Test {
 protected:
  testing::TestRuntime main;
  Runtime& runtime = main.runtime;
};

TEST_F(TaskTest, RunsInALaterTurnAndReportsItsEnd) {
  std::vector<std::string> steps;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    steps.push_back("started");
    co_await runtime.sleep(1s);
    steps.push_back("slept");
  });
  // Registered before the first turn; the callback gets a null pointer when the body ends without
  // an exception.
  task.onFinished([&](std::exception_ptr error) { steps.push_back(error ? "failed" : "finished"); });
  EXPECT_TRUE(steps.empty()) << "a task never runs inside spawn()";
  EXPECT_FALSE(task.isFinished());

  main.runUntilIdle();
  EXPECT_EQ(steps, std::vector<std::string>{"started"});
  main.advance(1s);
  EXPECT_EQ(steps, (std::vector<std::string>{"started", "slept", "finished"}));
  EXPECT_TRUE(task.isFinished());
  EXPECT_FALSE(task.error());
}

TEST_F(TaskTest, ATaskSpawnedOnTheMainExecutorStartsAfterTheCurrentTurn) {
  std::vector<std::string> steps;
  runtime.spawn([&]() -> asio::awaitable<void> {
    runtime.spawn([&]() -> asio::awaitable<void> {
      steps.push_back("inner");
      co_return;
    });
    // The inner task was spawned before this line yet records after it, since spawning queues the
    // body even when called from a running task.
    steps.push_back("outer goes on");
    co_return;
  });
  main.runUntilIdle();
  EXPECT_EQ(steps, (std::vector<std::string>{"outer goes on", "inner"}));
}

TEST_F(TaskTest, CancellingEndsTheWaitAtOnceAndEveryLaterWaitToo) {
  std::vector<std::string> steps;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    try {
      co_await runtime.sleep(10s);
      steps.push_back("slept");
    } catch (const std::system_error& error) {
      steps.push_back(error.code() == asio::error::operation_aborted ? "aborted" : "other");
    }
    // Catching the first abort does not clear the cancellation: this wait throws as well, now
    // outside the try block, and so ends the task with that error.
    co_await runtime.sleep(1s);
    steps.push_back("slept again");
  });
  main.runUntilIdle();
  task.cancel();
  EXPECT_TRUE(steps.empty()) << "the task resumes in a later turn, not inside cancel()";
  main.runUntilIdle();

  EXPECT_EQ(steps, std::vector<std::string>{"aborted"});
  EXPECT_TRUE(task.isFinished());
  EXPECT_TRUE(task.isCancelled());
  EXPECT_TRUE(isAborted(task.error()));
  EXPECT_FALSE(main.clock.nextDeadline()) << "the cancelled sleep's timer is withdrawn";
}

TEST_F(TaskTest, ATaskCancelledBeforeItStartsRunsUpToItsFirstWait) {
  std::vector<std::string> steps;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    steps.push_back("started");
    // The body was entered in spite of the earlier cancel. Even a sleep of no length is a wait, so
    // the cancellation takes effect here.
    co_await runtime.sleep(0s);
    steps.push_back("slept");
  });
  task.cancel();
  main.runUntilIdle();
  EXPECT_EQ(steps, std::vector<std::string>{"started"});
  EXPECT_TRUE(isAborted(task.error()));
}

TEST_F(TaskTest, ATaskMayCancelItself) {
  Task task;
  bool reached = false;
  // The body reads `task` by reference, which works because it starts only after spawn has
  // returned and the handle has been assigned.
  task = runtime.spawn([&]() -> asio::awaitable<void> {
    task.cancel();
    co_await runtime.sleep(0s);
    reached = true;
  });
  main.runUntilIdle();
  EXPECT_FALSE(reached);
  EXPECT_TRUE(isAborted(task.error()));
}

TEST_F(TaskTest, ErrorsReachEveryCompletionCallback) {
  const auto task = runtime.spawn([]() -> asio::awaitable<void> {
    // Without a co_await the lambda would be a plain function that throws when called; this makes
    // it a coroutine, whose exception becomes the task's error.
    co_await asio::this_coro::executor;
    throw std::runtime_error("boom");
  });
  std::vector<std::string> seen;
  const auto record = [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::runtime_error& thrown) {
      seen.push_back(thrown.what());
    }
  };
  task.onFinished(record);
  main.runUntilIdle();
  task.onFinished(record);  // after the end: called at once
  EXPECT_EQ(seen, (std::vector<std::string>{"boom", "boom"}));

  task.cancel();  // after the end: nothing
  EXPECT_FALSE(task.isCancelled());
}

TEST_F(TaskTest, HandlesNameTheirTaskAndDroppingThemLeavesItRunning) {
  auto captured = std::make_shared<std::string>("kept alive by the task");
  std::string seen;
  Task first = runtime.spawn([captured, &seen]() -> asio::awaitable<void> {
    co_await asio::this_coro::executor;
    seen = *captured;
  });
  // Handles compare by the task they name, so a copy equals its source, while a handle to another
  // task differs.
  const Task copy = first;
  EXPECT_EQ(copy, first);
  EXPECT_NE(copy, runtime.spawn([]() -> asio::awaitable<void> { co_return; }));

  first = Task();
  EXPECT_TRUE(first.isFinished()) << "an empty handle counts as ended";
  // Gives up the test's own reference, so that from here only what the task holds keeps the string
  // alive until the body reads it.
  captured.reset();
  main.runUntilIdle();
  EXPECT_EQ(seen, "kept alive by the task");
  EXPECT_TRUE(copy.isFinished());
}

TEST_F(TaskTest, WaitsStillPendingGoWithTheMainExecutor) {
  // Sits in a coroutine's frame and reports when that frame is destroyed, which is the only sign
  // of it from outside.
  struct Marker {
    bool* destroyed;
    ~Marker() { *destroyed = true; }
  };
  bool sleeperGone = false;
  bool waiterGone = false;
  // Declared outside the scope, so that the handle outlives the runtime its task ran on.
  Task waiter;
  {
    testing::TestRuntime scoped;
    Promise<int> never;
    // The copy of the promise held by the task keeps the state in which the task's own handler
    // waits. That is a cycle, which the end of the runtime has to break.
    waiter = scoped.runtime.spawn([&, never]() -> asio::awaitable<void> {
      const Marker marker{&waiterGone};
      co_await never.wait();
    });
    scoped.runtime.spawn([&]() -> asio::awaitable<void> {
      const Marker marker{&sleeperGone};
      co_await scoped.runtime.sleep(24h);
    });
    // Takes both tasks into their waits. Without it neither body would have started, and there
    // would be no markers to destroy.
    scoped.runUntilIdle();
    EXPECT_FALSE(sleeperGone);
    EXPECT_FALSE(waiterGone);
  }
  // Destroyed, not leaked: the frames held the promise that held their handlers.
  EXPECT_TRUE(sleeperGone);
  EXPECT_TRUE(waiterGone);
  waiter.cancel();  // nothing left to cancel
  EXPECT_FALSE(waiter.isCancelled());
}

}  // namespace
}  // namespace velto
