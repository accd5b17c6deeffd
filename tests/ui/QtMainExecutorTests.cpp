#include "ui/QtMainExecutor.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>

// Before Qt's headers, whose emit keyword would rewrite the runtime's signals.
#include "runtime/BlockingPool.hpp"
#include "runtime/Promise.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace velto {
namespace {

using namespace std::chrono_literals;

bool onGUIThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The core's runtime inside Qt's event loop: sleeps, answers from other threads and blocking
// work all resume on the GUI thread.
TEST(QtMainExecutor, RunsTheCoreOnTheGUIThread) {
  QtMainExecutor main;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(main.executor(), clock, pool);

  std::vector<std::string> steps;
  Promise<int> answer;
  const auto task = runtime.spawn([&]() -> asio::awaitable<void> {
    steps.push_back(onGUIThread() ? "started on the GUI thread" : "started elsewhere");
    co_await runtime.sleep(20ms);
    steps.push_back(onGUIThread() ? "slept" : "woke elsewhere");
    std::thread([answer] { answer.set(7); }).detach();
    const int answered = co_await answer.wait();
    steps.push_back("answer " + std::to_string(answered) + (onGUIThread() ? "" : " elsewhere"));
    const auto work = [] { return !onGUIThread(); };
    const bool offLoop = co_await runtime.runBlocking(work);
    steps.push_back(offLoop && onGUIThread() ? "blocking work off the loop" : "blocking work on the wrong thread");
  });
  EXPECT_TRUE(steps.empty()) << "a spawned task starts in a later turn";
  ASSERT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }, 30000));
  EXPECT_FALSE(task.error());
  EXPECT_EQ(steps, (std::vector<std::string>{"started on the GUI thread", "slept", "answer 7",
                                             "blocking work off the loop"}));
}

// Functions posted from other threads run one at a time on the GUI thread, each thread's in
// the order it posted them, and never inside the post.
TEST(QtMainExecutor, RunsPostsInOrderAndNeverInline) {
  QtMainExecutor main;
  std::vector<int> ran;
  bool inline_ = true;
  asio::post(main.executor(), [&] { inline_ = false; });
  EXPECT_TRUE(inline_);

  constexpr int perThread = 200;
  std::atomic<int> wrongThread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i)
        asio::post(main.executor(), [&, value = t * perThread + i] {
          if (!onGUIThread()) ++wrongThread;
          ran.push_back(value);
        });
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3 * perThread; }, 30000));
  EXPECT_FALSE(inline_);
  EXPECT_EQ(wrongThread, 0);
  for (int t = 0; t < 3; ++t) {
    int last = -1;
    for (int value : ran)
      if (value / perThread == t) {
        EXPECT_GT(value, last);
        last = value;
      }
  }
}

// At the end of the application the executor goes first: what it still holds is destroyed
// unrun, and a thread that posts later (a pool job finishing late) posts into nothing.
TEST(QtMainExecutor, DropsWhatIsQueuedWhenItGoes) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<int> captured;
  asio::any_io_executor executor;
  {
    QtMainExecutor main;
    executor = main.executor();
    auto held = std::make_shared<int>(1);
    captured = held;
    asio::post(main.executor(), [ran, held] { ++*ran; });
  }
  EXPECT_TRUE(captured.expired()) << "the queued function was destroyed with the executor";
  std::thread([executor, ran] { asio::post(executor, [ran] { ++*ran; }); }).join();
  // The post came from a thread that has ended: had it been queued, it is among the posted
  // events, which run here.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(*ran, 0);
}

}  // namespace
}  // namespace velto
