/*
 * Runs one coroutine on a hand-written function queue, so that a sleep, a promise and blocking
 * work each have to resume with no Asio loop turning. The executor passes its work to `post`,
 * which pushes it on the queue, and the test's thread pops and runs it. Other threads may push, so
 * the queue is locked; `steps` needs no lock because the coroutine runs only on the test's thread.
 */
#include "runtime/PostingExecutor.hpp"

#include <gtest/gtest.h>

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "runtime/BlockingPool.hpp"
#include "runtime/ManualClock.hpp"
#include "runtime/Runtime.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// An event loop that is not Asio's: a queue of functions that the test's thread runs.
class FunctionQueue {
 public:
  void push(std::function<void()> function) {
    std::lock_guard guard(lock_);
    functions_.push_back(std::move(function));
  }
  bool runOne() {
    std::function<void()> function;
    {
      std::lock_guard guard(lock_);
      if (functions_.empty()) return false;
      function = std::move(functions_.front());
      functions_.pop_front();
    }
    // Called with the lock released: the function may push more work, and the mutex is not
    // recursive.
    function();
    return true;
  }

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> functions_;
};

// The core's runtime on an executor with no io_context behind it, as the application runs it.
TEST(PostingExecutor, RunsTheRuntimeWithoutAnIoContext) {
  FunctionQueue queue;
  asio::execution_context context;
  ManualClock clock;
  BlockingPool pool;
  const auto post = std::make_shared<const PostingExecutor::Post>([&queue](auto function) { queue.push(function); });
  const Runtime runtime(asio::any_io_executor(PostingExecutor(context, post)), clock, pool);

  const auto mainThread = std::this_thread::get_id();
  std::vector<std::string> steps;
  Promise<int> answer;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    co_await runtime.sleep(2s);
    steps.push_back("slept");
    const int answered = co_await answer.wait();
    steps.push_back("answer " + std::to_string(answered));
    const auto work = [] { return std::this_thread::get_id(); };
    const auto worker = co_await runtime.runBlocking(work);
    steps.push_back(worker != mainThread && std::this_thread::get_id() == mainThread ? "blocking work off the loop"
                                                                                     : "wrong thread");
  });
  const auto runReady = [&] {
    // Timers fire only once the queue is empty, and what they queue is run in the next round,
    // until neither has anything left.
    while (queue.runOne() || clock.fireDue() > 0) {
    }
  };
  runReady();
  EXPECT_TRUE(steps.empty());
  clock.moveTo(clock.now() + 2s);
  runReady();
  EXPECT_EQ(steps, std::vector<std::string>{"slept"});
  std::thread([answer] { answer.set(3); }).join();
  const auto limit = std::chrono::steady_clock::now() + 60s;
  // The pool's thread finishes in its own time, so an empty queue does not mean the task is over.
  // The limit is on the real clock and turns a lost wake-up into a failure instead of a hang.
  while (!task.isFinished() && std::chrono::steady_clock::now() < limit) {
    runReady();
    std::this_thread::yield();
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"slept", "answer 3", "blocking work off the loop"}));
  EXPECT_FALSE(task.error());
}

}  // namespace
}  // namespace velto
