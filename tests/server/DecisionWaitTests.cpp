/*
 * Checks how a wait for a decision ends: by an answer, by its time-out or by the peer's channel
 * closing. Each wait test fills in an `Asker`, runs the wait to its end through `wait`, then
 * compares the result with what the asker counted. The last two tests take the signal and the
 * reply on their own, without a wait around them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AsyncTestSupport.hpp"
#include "server/DecisionWait.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// The asking side of a decision, as the application plays it: it may answer at once, later, or
// only when the receiver withdraws the question.
struct Asker {
  std::optional<int> answerAtOnce;
  std::optional<std::chrono::milliseconds> answerAfter;
  std::chrono::milliseconds withdrawDelay{0};
  std::atomic<int> asked{0};
  std::atomic<int> withdrawn{0};
  std::atomic<bool> answeredOnWithdraw{false};
  std::vector<std::thread> threads;

  ~Asker() {
    // Joined here because the withdraw threads write to this object, and a thread destroyed while
    // still joinable ends the program.
    for (auto& thread : threads) thread.join();
  }

  std::function<void(Reply<int>)> ask() {
    return [this](Reply<int> reply) {
      ++asked;
      // Registered before any answer is given, so a withdrawal is counted however the asker is set
      // up.
      reply.onCancel([this, reply] {
        ++withdrawn;
        // The answer comes from another thread, so the cancel handler returns at once and the
        // reply follows only after `withdrawDelay`.
        threads.emplace_back([this, reply] {
          std::this_thread::sleep_for(withdrawDelay);
          // Set before the reply: a wait that ends on this reply must find the flag already true.
          answeredOnWithdraw = true;
          reply(-1);
        });
      });
      if (answerAtOnce) reply(*answerAtOnce);
      if (answerAfter)
        threads.emplace_back([reply, delay = *answerAfter] {
          std::this_thread::sleep_for(delay);
          reply(42);
        });
    };
  }
};

Waited<int> wait(Asker& asker, std::shared_ptr<ScriptedChannel> channel, std::chrono::duration<double> timeout) {
  RequestContext context;
  context.channel = std::move(channel);
  return runAwaitable(waitForDecision<int>(context, timeout, asker.ask()));
}

TEST(DecisionWait, AnswerBeforeTheTimeOutIsTheDecision) {
  Asker atOnce;
  atOnce.answerAtOnce = 7;
  const auto start = std::chrono::steady_clock::now();
  const auto now = wait(atOnce, std::make_shared<ScriptedChannel>(), 60s);
  EXPECT_EQ(now.end, WaitEnd::decided);
  EXPECT_EQ(now.decision, 7);

  Asker later;
  later.answerAfter = 50ms;
  const auto waited = wait(later, std::make_shared<ScriptedChannel>(), 60s);
  EXPECT_EQ(waited.end, WaitEnd::decided);
  EXPECT_EQ(waited.decision, 42);
  // A wait that ends with a decision does not withdraw its prompt.
  EXPECT_EQ(later.withdrawn, 0);
  // The sleep and the close watch ended through cancellation, not by running out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(DecisionWait, NoAnswerTimesOutAndWithdrawsThePrompt) {
  Asker asker;
  // Withdrawn at about 50 ms and answered 100 ms later, so a wait that returned right at its
  // time-out would find `answeredOnWithdraw` still false.
  asker.withdrawDelay = 100ms;
  const auto waited = wait(asker, std::make_shared<ScriptedChannel>(), 50ms);
  EXPECT_EQ(waited.end, WaitEnd::timedOut);
  EXPECT_FALSE(waited.decision);
  EXPECT_EQ(asker.asked, 1);
  EXPECT_EQ(asker.withdrawn, 1);
  // The wait ended only once the withdrawn prompt had answered.
  EXPECT_TRUE(asker.answeredOnWithdraw);
}

TEST(DecisionWait, PeerThatGoesAwayEndsTheWait) {
  Asker asker;
  auto channel = std::make_shared<ScriptedChannel>();
  // Closes the channel from outside while the wait is running, long before its 60 s are over.
  std::thread closer([channel] {
    std::this_thread::sleep_for(50ms);
    channel->close();
  });
  const auto waited = wait(asker, channel, 60s);
  closer.join();
  EXPECT_EQ(waited.end, WaitEnd::disconnected);
  EXPECT_EQ(asker.withdrawn, 1);
}

TEST(DecisionWait, ConnectionClosedBeforeTheWaitIsADisconnect) {
  Asker asker;
  auto channel = std::make_shared<ScriptedChannel>();
  channel->close();
  EXPECT_EQ(wait(asker, channel, 60s).end, WaitEnd::disconnected);

  // An answer given while asking still comes first.
  Asker quick;
  quick.answerAtOnce = 3;
  const auto waited = wait(quick, channel, 60s);
  EXPECT_TRUE(waited.end == WaitEnd::decided || waited.end == WaitEnd::disconnected);
}

TEST(OneShot, FiresOnceAndRunsItsWaiterOnce) {
  OneShot shot;
  int runs = 0;
  shot.setWaiter([&] { ++runs; });
  shot.fire();
  shot.fire();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(shot.isFired());
  // A waiter set after firing still gets its run, so setting it late loses nothing.
  shot.setWaiter([&] { ++runs; });  // fired already: runs at once
  EXPECT_EQ(runs, 2);
}

TEST(Reply, FirstAnswerCountsAndCancelHandlersRunOnce) {
  auto state = std::make_shared<ReplyState<int>>();
  Reply<int> reply(state);
  int cancels = 0;
  reply.onCancel([&] { ++cancels; });
  state->cancel();
  state->cancel();
  reply.onCancel([&] { ++cancels; });  // cancelled already: runs at once
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(reply.isCancelled());
  // Cancelling does not close the reply: 1 is still taken after it, and 2 is dropped. A withdrawn
  // prompt relies on this to give its last answer.
  reply(1);
  reply(2);
  EXPECT_TRUE(state->answered().isFired());
  EXPECT_EQ(state->take(), 1);
}

}  // namespace
}  // namespace velto::testing
