#include <gtest/gtest.h>

#include <set>

#include "kit/VeltoCrypto.hpp"
#include "server/PairingTable.hpp"

namespace velto {
namespace {

PairStartRequest request(std::string name) { return PairStartRequest{std::string(64, 'a'), std::move(name), "ios", "", ""}; }

TEST(PairingTable, OpenRecordsASessionWithAFreshNonce) {
  PairingTable table;
  const Date now{1000};
  const auto first = table.open(request("one"), nullptr, now);
  const auto second = table.open(request("two"), nullptr, now);
  EXPECT_EQ(first.session.size(), 36u);
  EXPECT_EQ(first.nonce.size(), 43u);
  EXPECT_NE(first.session, second.session);
  EXPECT_NE(first.nonce, second.nonce);
  const auto entry = table.take(first.session, now.adding(1));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->request.name, "one");
  EXPECT_EQ(entry->receiverNonce, first.nonce);
  EXPECT_EQ(entry->created, now);
}

TEST(PairingTable, EachSessionAllowsOneTakeWithinItsLifetime) {
  PairingTable table;
  const Date now{1000};
  const auto inTime = table.open(request("a"), nullptr, now);
  const auto late = table.open(request("b"), nullptr, now);
  EXPECT_TRUE(table.take(inTime.session, now.adding(119.9)));
  EXPECT_FALSE(table.take(inTime.session, now.adding(120)));
  EXPECT_FALSE(table.take(late.session, now.adding(120)));  // lapsed, and removed all the same
  EXPECT_EQ(table.count(), 0u);
  EXPECT_FALSE(table.take("unknown", now));
}

TEST(PairingTable, NinthStartEvictsTheOldest) {
  PairingTable table;
  std::vector<std::string> sessions;
  for (int i = 0; i < 9; ++i) sessions.push_back(table.open(request(std::to_string(i)), nullptr, Date{1000.0 + i}).session);
  EXPECT_EQ(table.count(), 8u);
  EXPECT_FALSE(table.take(sessions[0], Date{1010}));
  EXPECT_TRUE(table.take(sessions[1], Date{1010}));
}

TEST(PairingTable, OpenDropsLapsedEntriesBeforeCounting) {
  PairingTable table(std::chrono::seconds(10));
  std::vector<std::string> sessions;
  for (int i = 0; i < 8; ++i) sessions.push_back(table.open(request("old"), nullptr, Date{1000}).session);
  const auto fresh = table.open(request("new"), nullptr, Date{1010});
  EXPECT_EQ(table.count(), 1u);
  EXPECT_TRUE(table.take(fresh.session, Date{1010}));
}

}  // namespace
}  // namespace velto
