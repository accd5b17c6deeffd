#include "kit/ClipboardLedger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using Clock = ClipboardLedger::Clock;

const std::string lowOrigin(64, '1');
const std::string highOrigin(64, 'e');

Clock::time_point at(int milliseconds) { return Clock::time_point{} + std::chrono::milliseconds(milliseconds); }

// One call on the ledger at a time in milliseconds, and its expected answer as text.
struct Step {
  enum class Op { receive, broadcast, slot, reset } op;
  int atMs = 0;
  std::string hash;
  std::int64_t ts = 0;
  std::string origin;
  std::string expected;
};

Step receive(int atMs, std::string hash, std::int64_t ts, const std::string& origin, std::string expected) {
  return {Step::Op::receive, atMs, std::move(hash), ts, origin, std::move(expected)};
}
Step broadcast(int atMs, std::string hash, std::int64_t ts, const std::string& origin, bool expected) {
  return {Step::Op::broadcast, atMs, std::move(hash), ts, origin, expected ? "true" : "false"};
}
Step slot(int atMs, bool expected) { return {Step::Op::slot, atMs, {}, 0, {}, expected ? "true" : "false"}; }
Step reset() { return {Step::Op::reset, 0, {}, 0, {}, {}}; }

std::string run(ClipboardLedger& ledger, const Step& step) {
  const auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
  switch (step.op) {
    case Step::Op::receive: {
      ClipboardItem item;
      item.hash = step.hash;
      item.ts = step.ts;
      item.origin = step.origin;
      return std::string(rawValue(ledger.receive(item, at(step.atMs))));
    }
    case Step::Op::broadcast: return boolean(ledger.shouldBroadcast(step.hash, step.ts, step.origin, at(step.atMs)));
    case Step::Op::slot: return boolean(ledger.takeBroadcastSlot(at(step.atMs)));
    case Step::Op::reset: ledger.reset(); return {};
  }
  return {};
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class ClipboardLedgerScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(ClipboardLedgerScenarios, AnswersEachStep) {
  ClipboardLedger ledger;
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(run(ledger, steps[i]), steps[i].expected) << "step " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Ledger, ClipboardLedgerScenarios,
    ::testing::Values(
        Scenario{"firstItemAppliedWhateverItsTime", {receive(0, "h1", -5, lowOrigin, "apply")}},
        // A duplicate changes nothing: the later item is judged against the first one's time.
        Scenario{"currentHashIsDuplicateEvenWhenNewer",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(100, "h1", 200, highOrigin, "duplicate"),
                  receive(200, "h2", 150, lowOrigin, "apply")}},
        Scenario{"recentHashIsDuplicateNotStale",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(1000, "h2", 200, lowOrigin, "apply"),
                  receive(3000, "h1", 50, lowOrigin, "duplicate")}},
        Scenario{"windowKeepsAnEntryExactlyFiveSecondsOld",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(1000, "h2", 200, lowOrigin, "apply"),
                  receive(5000, "h1", 50, lowOrigin, "duplicate"), receive(5001, "h1", 50, lowOrigin, "stale"),
                  receive(5001, "h1", 300, lowOrigin, "apply")}},
        Scenario{"hashForgottenAfterSixSecondsIsJudgedByTime",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(1000, "h2", 200, lowOrigin, "apply"),
                  receive(6000, "h1", 300, lowOrigin, "apply")}},
        Scenario{"currentHashStaysDuplicateHoweverOld",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(3'600'000, "h1", 900, highOrigin, "duplicate")}},
        Scenario{"olderTimeIsStale",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(10, "h2", 99, highOrigin, "stale"),
                  receive(20, "h3", 101, lowOrigin, "apply")}},
        Scenario{"equalTimeGreaterOriginWins",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(10, "h2", 100, highOrigin, "apply"),
                  receive(20, "h3", 100, lowOrigin, "stale"), receive(30, "h4", 100, highOrigin, "stale")}},
        Scenario{"equalTimeSmallerOriginIsStale",
                 {receive(0, "h1", 100, highOrigin, "apply"), receive(10, "h2", 100, lowOrigin, "stale")}},
        Scenario{"echoOfOwnBroadcastIsDuplicate",
                 {broadcast(0, "h1", 100, lowOrigin, true), receive(100, "h1", 100, lowOrigin, "duplicate"),
                  broadcast(4000, "h1", 100, lowOrigin, false)}},
        Scenario{"broadcastHashRememberedForTheWindowOnly",
                 {broadcast(0, "h1", 100, lowOrigin, true), receive(1000, "h2", 200, highOrigin, "apply"),
                  broadcast(4000, "h1", 300, lowOrigin, false), broadcast(5001, "h1", 300, lowOrigin, true)}},
        // A local copy is never stale, and once broadcast it is what later items are judged against.
        Scenario{"olderLocalCopyStillBroadcastsAndBecomesCurrent",
                 {receive(0, "h1", 500, highOrigin, "apply"), broadcast(100, "h2", 100, lowOrigin, true),
                  receive(200, "h3", 300, highOrigin, "apply")}},
        // A refused slot keeps the earlier stamp.
        Scenario{"broadcastSlotsAtLeastPointThreeSecondsApart",
                 {slot(0, true), slot(200, false), slot(299, false), slot(300, true), slot(500, false),
                  slot(600, true)}},
        Scenario{"resetForgetsEverything",
                 {receive(0, "h1", 100, lowOrigin, "apply"), receive(10, "h1", 100, lowOrigin, "duplicate"),
                  receive(20, "h2", 50, lowOrigin, "stale"), slot(30, true), reset(),
                  receive(40, "h2", 50, lowOrigin, "apply"), reset(), receive(50, "h1", 100, lowOrigin, "apply"),
                  reset(), slot(60, true)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardLedger, CurrentIsTheLastAppliedOrBroadcastItem) {
  ClipboardLedger ledger;
  EXPECT_FALSE(ledger.current());
  ClipboardItem item;
  item.hash = "h1";
  item.ts = 100;
  item.origin = highOrigin;
  ASSERT_EQ(ledger.receive(item, at(0)), ClipboardLedger::Verdict::apply);
  EXPECT_EQ(ledger.current(), (ClipboardLedger::Current{100, highOrigin, "h1"}));
  ASSERT_TRUE(ledger.shouldBroadcast("h2", 50, lowOrigin, at(10)));
  EXPECT_EQ(ledger.current(), (ClipboardLedger::Current{50, lowOrigin, "h2"}));
  ledger.reset();
  EXPECT_FALSE(ledger.current());
}

}  // namespace
}  // namespace velto
