#include "runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "RuntimeTestSupport.hpp"
#include "TestRuntime.hpp"

namespace velto {
namespace {

using testing::isAborted;
using testing::NoNewThreads;

// A gate that pool jobs wait at until the test opens it (or their stop is requested).
class Gate {
 public:
  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True when the gate opened, false when `stop` came first.
  bool wait(std::stop_token stop = {}) {
    std::unique_lock lock(lock_);
    return changed_.wait(lock, stop, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable_any changed_;
  bool open_ = false;
};

class BlockingTest : public ::testing::Test {
 protected:
  testing::TestRuntime main;
  Runtime& runtime = main.runtime;
};

TEST_F(BlockingTest, TheResultComesBackToTheMainExecutor) {
  std::thread::id ranOn;
  std::thread::id resumedOn;
  std::string result;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    const auto copy = [&ranOn] {
      ranOn = std::this_thread::get_id();
      return std::string("copied");
    };
    result = co_await runtime.runBlocking(copy);
    resumedOn = std::this_thread::get_id();
  });
  ASSERT_TRUE(main.runUntil([&] { return task.isFinished(); }));
  EXPECT_FALSE(task.error());
  EXPECT_EQ(result, "copied");
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(BlockingTest, WhatTheJobThrowsIsRethrownInTheCaller) {
  std::string caught;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    try {
      const auto write = [](std::stop_token) { throw std::runtime_error("disk full"); };
      co_await runtime.runBlocking(write);
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
  });
  ASSERT_TRUE(main.runUntil([&] { return task.isFinished(); }));
  EXPECT_EQ(caught, "disk full");
}

// Opens a gate when the test leaves, however it leaves, so that no pool thread is left waiting.
struct OpenOnExit {
  std::shared_ptr<Gate> gate;
  ~OpenOnExit() { gate->open(); }
};

TEST_F(BlockingTest, CancellingTheCallerGoesOnAtOnceAndAsksTheJobToStop) {
  auto started = std::make_shared<std::promise<void>>();
  auto sawStop = std::make_shared<std::promise<bool>>();
  const OpenOnExit release{std::make_shared<Gate>()};
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    const auto job = [started, sawStop, gate = release.gate](std::stop_token stop) {
      started->set_value();
      Gate never;
      sawStop->set_value(!never.wait(stop));
      gate->wait();  // still running after the caller has gone on; its late result goes nowhere
      return 1;
    };
    co_await runtime.runBlocking(job);
  });
  main.runUntilIdle();
  started->get_future().wait();
  task.cancel();
  ASSERT_TRUE(main.runUntil([&] { return task.isFinished(); }));
  EXPECT_TRUE(isAborted(task.error()));
  EXPECT_TRUE(sawStop->get_future().get());
}

TEST_F(BlockingTest, LongJobsDoNotHoldBackShortOnes) {
  const OpenOnExit longJobs{std::make_shared<Gate>()};
  auto longEnded = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 3; ++i)
    main.pool.submit([gate = longJobs.gate, longEnded](std::stop_token) {
      gate->wait();
      ++*longEnded;
    });
  int shortResult = 0;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    const auto shortJob = [] { return 5; };
    shortResult = co_await runtime.runBlocking(shortJob);
  });
  EXPECT_TRUE(main.runUntil([&] { return task.isFinished(); }));
  EXPECT_EQ(shortResult, 5);
  EXPECT_EQ(*longEnded, 0);
  EXPECT_GE(main.pool.threadCount(), 4u);
}

// Waits until the pool's threads have ended for want of work (ended, not yet joined).
void waitUntilIdleThreadsEnded(const BlockingPool& pool) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(pool.threadCount(), 0u);
}

// A pool at rest keeps no thread, and one that ended for want of work is replaced when work
// comes again.
TEST(BlockingPool, ThreadsWithNothingToDoEndAndWorkStartsThemAgain) {
  BlockingPool pool(4, std::chrono::milliseconds(30));
  for (int round = 0; round < 2; ++round) {
    std::promise<int> done;
    pool.submit([&](std::stop_token) { done.set_value(round); });
    EXPECT_EQ(done.get_future().get(), round);
    waitUntilIdleThreadsEnded(pool);
  }
}

// Out of memory for a thread's stack: with no thread running, the job is refused at once and
// never runs; the pool (with a thread that ended and waits to be joined) stays whole and takes
// work again once threads can be had.
TEST(BlockingPool, AJobNoThreadCanBeStartedForIsRefusedAndThePoolStaysWhole) {
  BlockingPool pool(4, std::chrono::milliseconds(30));
  std::atomic<int> ran = 0;
  std::promise<void> first;
  pool.submit([&](std::stop_token) {
    ++ran;
    first.set_value();
  });
  first.get_future().wait();
  waitUntilIdleThreadsEnded(pool);
  {
    const NoNewThreads noThreads;
    EXPECT_THROW(pool.submit([&](std::stop_token) { ran += 10; }), std::system_error);
  }
  std::promise<void> last;
  pool.submit([&](std::stop_token) {
    ++ran;
    last.set_value();
  });
  last.get_future().wait();
  EXPECT_EQ(ran, 2);
}

// With a thread running, a job that could get no thread of its own waits for that one.
TEST(BlockingPool, AJobThatGetsNoThreadOfItsOwnWaitsForARunningOne) {
  BlockingPool pool(4);
  const OpenOnExit busy{std::make_shared<Gate>()};
  std::promise<void> started;
  pool.submit([&, gate = busy.gate](std::stop_token) {
    started.set_value();
    gate->wait();
  });
  started.get_future().wait();
  std::promise<void> second;
  {
    const NoNewThreads noThreads;
    EXPECT_NO_THROW(pool.submit([&](std::stop_token) { second.set_value(); }));
  }
  EXPECT_EQ(pool.threadCount(), 1u);
  busy.gate->open();
  second.get_future().wait();
}

TEST(BlockingPool, DestroyingThePoolStopsRunningJobsAndRunsQueuedOnesStopped) {
  auto runningStarted = std::make_shared<std::promise<void>>();
  std::atomic<bool> runningSawStop = false;
  std::atomic<bool> queuedSawStop = false;
  {
    BlockingPool pool(1);
    pool.submit([&](std::stop_token stop) {
      runningStarted->set_value();
      Gate never;
      runningSawStop = !never.wait(stop);
    });
    pool.submit([&](std::stop_token stop) { queuedSawStop = stop.stop_requested(); });
    runningStarted->get_future().wait();
  }
  EXPECT_TRUE(runningSawStop);
  EXPECT_TRUE(queuedSawStop);
}

}  // namespace
}  // namespace velto
