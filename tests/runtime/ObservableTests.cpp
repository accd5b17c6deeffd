/*
 * Pins down when Observable tells its subscribers and how Signal treats subscriptions that end,
 * move or appear, even in the middle of an emission. Subscribers last as long as their
 * Subscription object, so the tests keep these in named variables and end them by scope, reset,
 * disconnect or assignment. Recorded calls are then compared in order.
 */
#include "runtime/Observable.hpp"
#include "runtime/Signal.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto {
namespace {

TEST(Observable, OnlyADifferentValueTellsTheSubscribers) {
  Observable<std::vector<std::string>> devices(std::vector<std::string>{"a", "b"});
  std::vector<std::vector<std::string>> told;
  const auto connection = devices.subscribe([&](const auto& value) { told.push_back(value); });

  struct Step {
    std::vector<std::string> value;
    Notify notify;
    bool tells;
  };
  // The steps build on each other: each is compared with the value the one before left, so the
  // first empty list tells and the second does not.
  const Step steps[] = {
      {{"a", "b"}, Notify::ifChanged, false},      // an equal list, element by element
      {{"a", "c"}, Notify::ifChanged, true},       // one element differs
      {{"a", "c", "d"}, Notify::ifChanged, true},  // one more element
      {{}, Notify::ifChanged, true},
      {{}, Notify::ifChanged, false},
      {{}, Notify::always, true},  // every write tells
  };
  std::size_t expectedTold = 0;
  for (const auto& step : steps) {
    EXPECT_EQ(devices.set(step.value, step.notify), step.tells) << ::testing::PrintToString(step.value);
    // Holds whether or not the write told anyone.
    EXPECT_EQ(devices.get(), step.value);
    if (step.tells) ++expectedTold;
    // Stops the test here on a mismatch, since back() below needs a recorded value.
    ASSERT_EQ(told.size(), expectedTold);
    if (step.tells) {
      EXPECT_EQ(told.back(), step.value);
    }
  }
}

TEST(Observable, UpdateChangesACopyAndComparesMapsEntryByEntry) {
  Observable<std::map<std::string, int>> states;
  int told = 0;
  const auto connection = states.subscribe([&](const auto&) { ++told; });
  EXPECT_TRUE(states.update([](auto& map) { map["phone"] = 1; }));
  // The copy ends up equal to the stored map, so nobody is told; the same write with
  // Notify::always is the second of the two calls counted below.
  EXPECT_FALSE(states.update([](auto& map) { map["phone"] = 1; }));
  EXPECT_TRUE(states.update([](auto& map) { map["phone"] = 1; }, Notify::always));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(states.get().at("phone"), 1);
}

TEST(Signal, SubscribersRunInOrderUntilTheirConnectionGoes) {
  Signal<int> signal;
  std::vector<std::string> calls;
  auto first = signal.subscribe([&](int value) { calls.push_back("first " + std::to_string(value)); });
  // Optional, so that reset() can destroy the subscription mid-test, while `first` is ended by
  // disconnect().
  std::optional<Subscription> second = signal.subscribe([&](int value) { calls.push_back("second " + std::to_string(value)); });
  signal.emit(1);
  second.reset();
  signal.emit(2);
  first.disconnect();
  signal.emit(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "first 2"}));

  // A connection moved over another ends the other's subscription.
  auto third = signal.subscribe([&](int) { calls.push_back("third"); });
  // The assignment drops "third", so emit(4) adds one call to the three before it.
  third = signal.subscribe([&](int) { calls.push_back("fourth"); });
  signal.emit(4);
  EXPECT_EQ(calls.back(), "fourth");
  EXPECT_EQ(calls.size(), 4u);
}

TEST(Signal, SubscriptionsMayChangeDuringAnEmission) {
  Signal<> signal;
  std::vector<std::string> calls;
  Subscription self;
  Subscription later;
  Subscription added;
  // The callback ends its own subscription while running, ends one whose turn has not come, and
  // adds a new one. The running emission must skip both `later` and `added`; the next one reaches
  // `added` alone.
  self = signal.subscribe([&] {
    calls.push_back("self");
    self.disconnect();
    later.disconnect();
    added = signal.subscribe([&] { calls.push_back("added"); });
  });
  later = signal.subscribe([&] { calls.push_back("later"); });
  signal.emit();
  EXPECT_EQ(calls, std::vector<std::string>{"self"});
  signal.emit();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "added"}));
}

TEST(Signal, EitherSideMayGoFirst) {
  // Lives outside the block so that the signal dies first; disconnecting afterwards must be
  // harmless.
  Subscription outlives;
  {
    Signal<> signal;
    outlives = signal.subscribe([] {});
  }
  outlives.disconnect();

  auto signal = std::make_unique<Signal<>>();
  int calls = 0;
  { const auto shortLived = signal->subscribe([&] { ++calls; }); }
  // The subscription ended with its block, so its callback must not run.
  signal->emit();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velto
