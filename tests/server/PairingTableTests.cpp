#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "LogCapture.hpp"
#include "kit/VeltoCrypto.hpp"
#include "server/PairingTable.hpp"

namespace velto {
namespace {

PairStartRequest request(std::string name) { return PairStartRequest{std::string(64, 'a'), std::move(name), "ios", "", ""}; }
// A host of its own for each number.
HostKey host(int number) { return HostKey::of("192.0.2." + std::to_string(number)); }

TEST(PairingTable, OpenRecordsASessionWithAFreshNonce) {
  PairingTable table;
  const Date now{1000};
  const auto first = table.open(request("one"), nullptr, now, host(1));
  const auto second = table.open(request("two"), nullptr, now, host(1));
  EXPECT_EQ(first.session.size(), 36u);
  EXPECT_EQ(first.nonce.size(), 43u);
  EXPECT_NE(first.session, second.session);
  EXPECT_NE(first.nonce, second.nonce);
  const auto entry = table.take(first.session, now.adding(1));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->request.name, "one");
  EXPECT_EQ(entry->receiverNonce, first.nonce);
  EXPECT_EQ(entry->created, now);
  EXPECT_EQ(entry->host, host(1));
}

TEST(PairingTable, EachSessionAllowsOneTakeWithinItsLifetime) {
  PairingTable table;
  const Date now{1000};
  const auto inTime = table.open(request("a"), nullptr, now, host(1));
  const auto late = table.open(request("b"), nullptr, now, host(2));
  EXPECT_TRUE(table.take(inTime.session, now.adding(119.9)));
  EXPECT_FALSE(table.take(inTime.session, now.adding(120)));
  EXPECT_FALSE(table.take(late.session, now.adding(120)));  // lapsed, and removed all the same
  EXPECT_EQ(table.count(), 0u);
  EXPECT_FALSE(table.take("unknown", now));
}

// A table of eight, as the bounds are easier to see there.
PairingTable tableOfEight() { return PairingTable(std::chrono::seconds(120), {}, 8); }

TEST(PairingTable, NinthStartFromAsManyHostsEvictsTheOldest) {
  auto table = tableOfEight();
  std::vector<std::string> sessions;
  for (int i = 0; i < 9; ++i)
    sessions.push_back(table.open(request(std::to_string(i)), nullptr, Date{1000.0 + i}, host(i)).session);
  EXPECT_EQ(table.count(), 8u);
  EXPECT_FALSE(table.take(sessions[0], Date{1010}));
  EXPECT_TRUE(table.take(sessions[1], Date{1010}));
}

TEST(PairingTable, OpenDropsLapsedEntriesBeforeCounting) {
  PairingTable table(std::chrono::seconds(10));
  std::vector<std::string> sessions;
  for (int i = 0; i < 8; ++i) sessions.push_back(table.open(request("old"), nullptr, Date{1000}, host(i)).session);
  const auto fresh = table.open(request("new"), nullptr, Date{1010}, host(1));
  EXPECT_EQ(table.count(), 1u);
  EXPECT_TRUE(table.take(fresh.session, Date{1010}));
}

// One host repeating its start only replaces its own pairings: every other host's stays, and
// the table says so once for the whole burst.
TEST(PairingTable, OneHostHoldsOnlyItsShare) {
  PairingTable table;
  testing::LogCapture log("receiver");
  const auto other = table.open(request("real"), nullptr, Date{1000}, host(2));
  std::vector<std::string> flood;
  for (int i = 0; i < 1000; ++i)
    flood.push_back(table.open(request("flood"), nullptr, Date{1001.0 + i / 100.0}, host(1)).session);
  EXPECT_EQ(table.count(), 1 + PairingTable::perHost);
  EXPECT_TRUE(table.take(flood.back(), Date{1020})) << "the newest of the flood is kept";
  EXPECT_FALSE(table.take(flood.front(), Date{1020}));
  EXPECT_TRUE(table.take(other.session, Date{1020})) << "another host's pairing is never pushed out";
  const auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& line) { return line.find("dropped a started pairing of 192.0.2.1") == 0; }),
            1);
}

// A full table makes room at the expense of the host that holds the most, its oldest first;
// among hosts that hold as many, the one whose pairing is the oldest of all.
TEST(PairingTable, AFullTableDropsTheOldestOfTheHostThatHoldsTheMost) {
  auto table = tableOfEight();
  std::map<std::string, std::string> sessions;
  double at = 1000;
  const auto open = [&](const std::string& name, int from) {
    sessions[name] = table.open(request(name), nullptr, Date{at++}, host(from)).session;
  };
  // Hosts 1 and 2 hold two each, hosts 3 to 6 one each: eight in all.
  open("3", 3), open("1a", 1), open("2a", 2), open("1b", 1), open("2b", 2), open("4", 4), open("5", 5), open("6", 6);
  ASSERT_EQ(table.count(), 8u);
  open("7", 7);
  EXPECT_FALSE(table.take(sessions["1a"], Date{at})) << "host 1's oldest went: the oldest of those that hold two";
  open("8", 8);
  EXPECT_FALSE(table.take(sessions["2a"], Date{at})) << "now host 2 alone holds two";
  open("9", 9);
  EXPECT_FALSE(table.take(sessions["3"], Date{at})) << "everyone holds one: the oldest goes";
  for (const auto& kept : {"1b", "2b", "4", "5", "6", "7", "8", "9"})
    EXPECT_TRUE(table.take(sessions[kept], Date{at})) << kept;
}

// A host may start a few pairings at once, then one each interval; another host is not held
// back by it, and a start that is not recorded uses none of the host's.
TEST(PairingTable, AHostStartsOnlySoManyPairingsInARow) {
  PairingTable table(std::chrono::seconds(120), {3, std::chrono::seconds(10)});
  testing::LogCapture log("receiver");
  Date now{1000};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(table.mayStart(host(1), now)) << i;
    table.open(request("a"), nullptr, now, host(1));
  }
  EXPECT_TRUE(table.mayStart(host(1), now));
  EXPECT_TRUE(table.mayStart(host(1), now)) << "asking uses nothing";
  table.open(request("a"), nullptr, now, host(1));
  EXPECT_FALSE(table.mayStart(host(1), now.adding(0.1)));
  EXPECT_FALSE(table.mayStart(host(1), now.adding(9.9)));
  EXPECT_TRUE(table.mayStart(host(2), now.adding(9.9)));
  EXPECT_TRUE(table.mayStart(host(1), now.adding(10)));
  table.open(request("a"), nullptr, now.adding(10), host(1));
  EXPECT_FALSE(table.mayStart(host(1), now.adding(10)));
  EXPECT_TRUE(table.mayStart(host(1), now.adding(40))) << "the allowance came back";
  const auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& line) { return line.find("turned away a pairing start from 192.0.2.1") == 0; }),
            1);
}

// Hosts past the number remembered: the one with the most starts left is forgotten, never one
// that is held back.
TEST(PairingTable, OnlySoManyHostsAreRemembered) {
  PairingTable table(std::chrono::seconds(120), {1, std::chrono::seconds(1000)});
  const Date now{1000};
  table.open(request("a"), nullptr, now, host(1));
  for (std::size_t i = 0; i < PairingTable::rememberedHosts + 10; ++i)
    table.mayStart(HostKey::of("198.51." + std::to_string(i / 256) + "." + std::to_string(i % 256)), now);
  EXPECT_FALSE(table.mayStart(host(1), now));
}

// The flood: hosts that start pairings as fast as they may, all at once, while one
// device starts its pairing and confirms it 10 s later, at the worst moment (when every
// flooding host may start one more). The device's pairing is pushed out only when every host
// holds one and it is the oldest: that takes as many hosts as the table holds.
TEST(PairingTable, AFloodPushesOutAPairingOnlyFromAsManyHostsAsTheTableHolds) {
  const struct {
    int hosts;
    bool kept;
  } cases[] = {{8, true}, {32, true}, {int(PairingTable::capacity) - 2, true}, {int(PairingTable::capacity), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hosts);
    PairingTable table;
    const auto flood = [&](Date at) {
      for (int h = 0; h < c.hosts; ++h) {
        const auto from = HostKey::of("203.0." + std::to_string(h / 256) + "." + std::to_string(h % 256));
        while (table.mayStart(from, at)) table.open(request("flood"), nullptr, at, from);
      }
    };
    std::optional<PairStartResponse> real;
    for (double t = 0; t < 109.5; t += 0.5) {
      flood(Date{t});
      if (t == 99.5) real = table.open(request("real"), nullptr, Date{t}, host(1));
    }
    ASSERT_TRUE(real);
    EXPECT_EQ(table.take(real->session, Date{109.5}).has_value(), c.kept);
  }
}

}  // namespace
}  // namespace velto
