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
  const auto first = *table.open(request("one"), nullptr, now, host(1));
  const auto second = *table.open(request("two"), nullptr, now, host(1));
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
  const auto inTime = *table.open(request("a"), nullptr, now, host(1));
  const auto late = *table.open(request("b"), nullptr, now, host(2));
  EXPECT_TRUE(table.take(inTime.session, now.adding(119.9)));
  EXPECT_FALSE(table.take(inTime.session, now.adding(120)));
  EXPECT_FALSE(table.take(late.session, now.adding(120)));  // lapsed, and removed all the same
  EXPECT_EQ(table.count(), 0u);
  EXPECT_FALSE(table.take("unknown", now));
}

// A table of eight, as the bounds are easier to see there.
PairingTable tableOfEight() { return PairingTable(std::chrono::seconds(120), {}, 8); }

// Eight hosts holding one each: no one holds more than a ninth would, so it is refused and
// every pairing stays.
TEST(PairingTable, NinthStartFromAsManyHostsIsRefusedWhileNoHostHoldsMore) {
  auto table = tableOfEight();
  std::vector<std::string> sessions;
  for (int i = 0; i < 8; ++i)
    sessions.push_back(table.open(request(std::to_string(i)), nullptr, Date{1000.0 + i}, host(i))->session);
  EXPECT_FALSE(table.hasRoom(host(8), Date{1009}));
  EXPECT_FALSE(table.open(request("8"), nullptr, Date{1009}, host(8)));
  EXPECT_EQ(table.count(), 8u);
  for (const auto& session : sessions) EXPECT_TRUE(table.take(session, Date{1010}));
}

TEST(PairingTable, OpenDropsLapsedEntriesBeforeCounting) {
  PairingTable table(std::chrono::seconds(10));
  std::vector<std::string> sessions;
  for (int i = 0; i < 8; ++i) sessions.push_back(table.open(request("old"), nullptr, Date{1000}, host(i))->session);
  const auto fresh = table.open(request("new"), nullptr, Date{1010}, host(1));
  EXPECT_EQ(table.count(), 1u);
  EXPECT_TRUE(table.take(fresh->session, Date{1010}));
}

// One host repeating its start only replaces its own pairings: every other host's stays, and
// the table says so once for the whole burst.
TEST(PairingTable, OneHostHoldsOnlyItsShare) {
  PairingTable table;
  testing::LogCapture log("receiver");
  const auto other = *table.open(request("real"), nullptr, Date{1000}, host(2));
  std::vector<std::string> flood;
  for (int i = 0; i < 1000; ++i)
    flood.push_back(table.open(request("flood"), nullptr, Date{1001.0 + i / 100.0}, host(1))->session);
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
// among hosts that hold as many, the one whose pairing is the oldest of all; once every host
// holds one, a newcomer would hold as much as any: it is refused.
TEST(PairingTable, AFullTableDropsTheOldestOfTheHostThatHoldsTheMost) {
  auto table = tableOfEight();
  std::map<std::string, std::string> sessions;
  double at = 1000;
  const auto open = [&](const std::string& name, int from) {
    const auto opened = table.open(request(name), nullptr, Date{at++}, host(from));
    if (opened) sessions[name] = opened->session;
    return opened.has_value();
  };
  // Hosts 1 and 2 hold two each, hosts 3 to 6 one each: eight in all.
  open("3", 3), open("1a", 1), open("2a", 2), open("1b", 1), open("2b", 2), open("4", 4), open("5", 5), open("6", 6);
  ASSERT_EQ(table.count(), 8u);
  EXPECT_TRUE(open("7", 7));
  EXPECT_FALSE(table.take(sessions["1a"], Date{at})) << "host 1's oldest went: the oldest of those that hold two";
  EXPECT_TRUE(open("8", 8));
  EXPECT_FALSE(table.take(sessions["2a"], Date{at})) << "now host 2 alone holds two";
  EXPECT_FALSE(open("9", 9)) << "everyone holds one";
  for (const auto& kept : {"3", "1b", "2b", "4", "5", "6", "7", "8"})
    EXPECT_TRUE(table.take(sessions[kept], Date{at})) << kept;
}

// A host may start a few pairings at once, then one each interval, whether the starts are
// recorded or not; another host is not held back by it.
TEST(PairingTable, AHostStartsOnlySoManyPairingsInARow) {
  PairingTable table(std::chrono::seconds(120), {3, std::chrono::seconds(10)});
  testing::LogCapture log("receiver");
  Date now{1000};
  ASSERT_TRUE(table.useStart(host(1), now));
  table.open(request("a"), nullptr, now, host(1));
  ASSERT_TRUE(table.useStart(host(1), now)) << "a start that was refused for what it carried";
  ASSERT_TRUE(table.useStart(host(1), now));
  EXPECT_FALSE(table.useStart(host(1), now.adding(0.1))) << "every start used the allowance";
  EXPECT_FALSE(table.useStart(host(1), now.adding(9.9)));
  EXPECT_TRUE(table.useStart(host(2), now.adding(9.9)));
  EXPECT_TRUE(table.useStart(host(1), now.adding(10)));
  EXPECT_FALSE(table.useStart(host(1), now.adding(10)));
  EXPECT_TRUE(table.useStart(host(1), now.adding(40))) << "the allowance came back";
  const auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& line) { return line.find("turned away a pairing start from 192.0.2.1") == 0; }),
            1);
}

// Hosts past the number remembered: the one with the most starts left is forgotten, never one
// that is held back.
TEST(PairingTable, OnlySoManyHostsAreRemembered) {
  PairingTable table(std::chrono::seconds(120), {2, std::chrono::seconds(1000)});
  const Date now{1000};
  ASSERT_TRUE(table.useStart(host(1), now));
  ASSERT_TRUE(table.useStart(host(1), now));
  for (std::size_t i = 0; i < PairingTable::rememberedHosts + 10; ++i)
    ASSERT_TRUE(table.useStart(HostKey::of("198.51." + std::to_string(i / 256) + "." + std::to_string(i % 256)), now));
  EXPECT_FALSE(table.useStart(host(1), now));
}

// The addresses of one IPv6 /64 hold their starts and their pairings apart, within a ceiling
// for the whole /64: a machine that takes a new address for each start gains nothing by it.
TEST(PairingTable, TheAddressesOfASlash64ShareTheirNetworksAllowanceAndShare) {
  const auto address = [](int i) { return HostKey::of("2001:db8:1:2::" + std::to_string(i)); };
  {
    SCOPED_TRACE("allowance");
    PairingTable table(std::chrono::seconds(120), {2, std::chrono::seconds(10), 4, std::chrono::seconds(5)});
    const Date now{1000};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(table.useStart(address(i), now)) << i;
    EXPECT_FALSE(table.useStart(address(10), now)) << "a fresh address of a /64 that started as many as it may";
    EXPECT_TRUE(table.useStart(HostKey::of("2001:db8:1:3::1"), now)) << "another /64";
    EXPECT_TRUE(table.useStart(address(11), now.adding(5))) << "the /64's own interval";
  }
  {
    SCOPED_TRACE("share");
    PairingTable table;
    // Address 0 holds two, six others one each: the /64's whole share.
    std::vector<std::string> sessions;
    for (int i = 0; i < int(PairingTable::perNetwork); ++i)
      sessions.push_back(table.open(request("a"), nullptr, Date{1000.0 + i}, address(std::max(i - 1, 0)))->session);
    const auto other = table.open(request("b"), nullptr, Date{1010}, HostKey::of("2001:db8:1:3::1"));
    EXPECT_TRUE(table.open(request("a"), nullptr, Date{1011}, address(100)))
        << "a fresh address takes from the /64's largest holder";
    EXPECT_FALSE(table.take(sessions[0], Date{1012})) << "the oldest of the largest";
    EXPECT_FALSE(table.open(request("a"), nullptr, Date{1013}, address(101))) << "no address of the /64 holds more";
    EXPECT_EQ(table.count(), PairingTable::perNetwork + 1);
    EXPECT_TRUE(table.take(other->session, Date{1014})) << "another /64's pairing stays";
  }
}

// Hosts that start pairings as fast as they may, all at once, while one device starts its
// pairing and confirms it 10 s later, at the worst moment (when every flooding host may start
// one more). The device's pairing is kept, or refused at its start, only when as many hosts as
// the table holds each hold one.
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
        while (table.useStart(from, at)) table.open(request("flood"), nullptr, at, from);
      }
    };
    std::optional<PairStartResponse> real;
    for (double t = 0; t < 109.5; t += 0.5) {
      flood(Date{t});
      if (t == 99.5) real = table.open(request("real"), nullptr, Date{t}, host(1));
    }
    EXPECT_EQ(real && table.take(real->session, Date{109.5}), c.kept);
  }
}

}  // namespace
}  // namespace velto
