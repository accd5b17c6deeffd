#include "runtime/CoalescedWrite.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeTestSupport.hpp"

namespace velto::testing {
namespace {

TEST(CoalescedWrite, WritesAskedForDuringAWriteCollapseIntoTheLastAndNothingIsLostAtTheEnd) {
  BlockingPool pool;
  std::mutex lock;
  std::vector<std::string> written;
  const auto record = [&](std::string what) {
    std::lock_guard guard(lock);
    written.push_back(std::move(what));
  };
  std::promise<void> started, release;
  auto released = release.get_future().share();
  {
    CoalescedWrite writes(pool);
    writes.write([&] {
      started.set_value();
      released.wait();
      record("first");
    });
    started.get_future().wait();
    writes.write([&] { record("second"); });
    writes.write([] { throw std::runtime_error("disk full"); });
    writes.write([&] { record("fourth"); });
    release.set_value();
    writes.wait();
    EXPECT_EQ(written, (std::vector<std::string>{"first", "fourth"}));

    // A job that throws costs only itself; the one asked for last runs before the owner goes.
    writes.write([] { throw std::runtime_error("disk full"); });
    writes.wait();
    writes.write([&] { record("last"); });
  }
  EXPECT_EQ(written, (std::vector<std::string>{"first", "fourth", "last"}));
}

TEST(CoalescedWrite, ChangesCloseTogetherShareOneWriteThatFollowsOnItsOwn) {
  BlockingPool pool;
  std::mutex lock;
  std::vector<int> written;
  CoalescedWrite writes(pool, std::chrono::seconds(1));
  for (int i = 0; i < 5; ++i)
    writes.write([&, i] {
      std::lock_guard guard(lock);
      written.push_back(i);
    });
  // Nobody waits: the write happens once the changes have settled.
  bool wroteOnItsOwn = false;
  for (int i = 0; i < 1000 && !wroteOnItsOwn; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard guard(lock);
    wroteOnItsOwn = !written.empty();
  }
  EXPECT_TRUE(wroteOnItsOwn);
  writes.wait();
  // One write, unless this thread stalled for a whole second between two of its changes.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), 4);
  EXPECT_LE(written.size(), 2u);
}

// A write that no thread could be started for is neither lost nor waited for in vain: the
// owner's last wait makes the newest one on its own thread.
TEST(CoalescedWrite, AWriteThatGotNoThreadIsMadeWhenTheOwnerGoes) {
  BlockingPool pool;
  std::vector<std::string> written;
  {
    CoalescedWrite writes(pool);
    const NoNewThreads noThreads;
    writes.write([&] { written.push_back("first"); });
    writes.write([&] { written.push_back("second"); });
  }
  EXPECT_EQ(written, (std::vector<std::string>{"second"}));
}

}  // namespace
}  // namespace velto::testing
