#include "runtime/SerialWork.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "TestRuntime.hpp"

namespace velto::testing {
namespace {

TEST(SerialWorkTest, JobsRunOneAtATimeInOrderOffTheMainThread) {
  TestRuntime main;
  SerialWork work(main.runtime);
  const auto mainThread = std::this_thread::get_id();
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false}, onMain{false};
  for (int i = 0; i < 20; ++i) {
    work.add([&, i] {
      if (++running > 1) overlapped = true;
      if (std::this_thread::get_id() == mainThread) onMain = true;
      struct Leave {
        std::atomic<int>& running;
        ~Leave() { --running; }
      } leave{running};
      if (i == 3) throw std::runtime_error("a failed write");  // logged; the rest go on
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard guard(lock);
      order.push_back(i);
    });
  }
  EXPECT_FALSE(work.idle());
  bool ran = false;
  main.runtime.spawn([&]() -> asio::awaitable<void> {
    auto last = work.run([&] {
      std::lock_guard guard(lock);
      order.push_back(100);
    });
    co_await std::move(last);
    ran = true;
  });
  ASSERT_TRUE(main.runUntil([&] { return ran; }));
  // The last job's waiter may resume before the pool's thread has seen the queue empty.
  EXPECT_TRUE(main.runUntil([&] { return work.idle(); }));
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onMain);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i)
    if (i != 3) expected.push_back(i);
  expected.push_back(100);
  EXPECT_EQ(order, expected);
}

TEST(SerialWorkTest, RunRethrowsWhatItsJobThrew) {
  TestRuntime main;
  SerialWork work(main.runtime);
  std::string caught;
  main.runtime.spawn([&]() -> asio::awaitable<void> {
    try {
      auto failing = work.run([] { throw std::runtime_error("disk full"); });
      co_await std::move(failing);
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
  });
  ASSERT_TRUE(main.runUntil([&] { return !caught.empty(); }));
  EXPECT_EQ(caught, "disk full");
}

// A program that quits no longer turns its main executor: what was queued still runs, in
// order, and finishing waits for it.
TEST(SerialWorkTest, QueuedJobsRunWithoutTheMainExecutorAndFinishWaitsForThem) {
  TestRuntime main;
  SerialWork work(main.runtime);
  std::mutex lock;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    work.add([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard guard(lock);
      order.push_back(i);
    });
  }
  EXPECT_EQ(work.finish(std::chrono::seconds(30)), 0u);
  EXPECT_TRUE(work.idle());
  std::lock_guard guard(lock);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Typing a name stores the settings at each key: the writes of one file that wait behind a
// slow one become one, with the newest value, where the first of them stood in the queue.
TEST(SerialWorkTest, QueuedWritesOfOneFileKeepOnlyTheNewest) {
  TestRuntime main;
  SerialWork work(main.runtime);
  std::mutex lock;
  std::vector<std::string> written;
  const auto writing = [&](std::string what) {
    return [&, what] {
      std::lock_guard guard(lock);
      written.push_back(what);
    };
  };
  std::promise<void> release;
  std::promise<void> started;
  // A write that has started is not replaced: the next one is made after it.
  work.replace("settings", [&, released = release.get_future().share()] {
    started.set_value();
    released.wait();
    writing("settings: ")();
  });
  started.get_future().wait();
  work.replace("settings", writing("settings: D"));
  work.add(writing("a device"));
  work.replace("settings", writing("settings: De"));
  work.replace("known devices", writing("known devices"));
  work.replace("settings", writing("settings: Den"));
  release.set_value();
  EXPECT_EQ(work.finish(std::chrono::seconds(30)), 0u);
  std::lock_guard guard(lock);
  EXPECT_EQ(written, (std::vector<std::string>{"settings: ", "settings: Den", "a device", "known devices"}));
}

}  // namespace
}  // namespace velto::testing
