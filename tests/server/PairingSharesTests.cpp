// What pairing starts may cost a real receiver, over real TLS connections from many source
// addresses: every start uses its host's allowance, however it ends, and the addresses of one
// IPv6 /64 share an allowance and a share of the started pairings, so that a machine that
// takes a new address for each start gains nothing by it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeerFixture.hpp"
#include "PrivateNetwork.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

class PairingSharesTest : public PeerFixture {
 protected:
  // A valid start from `source` on a connection of its own; the reply as it came.
  std::optional<HTTPReply> startFrom(const std::string& source, TestPeer::Pairing& pairing) {
    TestPeer peer;
    return peer.start(*connectFrom(source), pairing);
  }
};

// Starts refused for what they carry (a certificate of another device, an "X-Velto-Id" naming
// another, a blocked device), sent back to back on one connection, each use one of the host's
// starts: the next valid start is turned away unread, and the connection closes. Another host
// pairs meanwhile.
TEST_F(PairingSharesTest, RefusedStartsUseTheHostsAllowance) {
  options_.pairingStartsPerHost = 3;
  options_.pairingStartInterval = 1000s;
  start();
  TestPeer flooder, blocked, other;
  addKnown(blocked, std::nullopt, true);
  auto client = connectFrom("127.0.0.2");
  TestPeer::Pairing pairing;
  {
    // The certificate of one device under the id of another.
    auto body = flooder.startBody(pairing);
    body["id"] = other.id();
    const auto reply = client->roundTrip(post("/v2/pair/start", body));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
  }
  {
    const auto reply = flooder.start(*client, pairing, {{"X-Velto-Id", other.id()}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
  }
  {
    const auto reply = blocked.start(*client, pairing);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error(), "declined");
    EXPECT_EQ(reply->header("Connection"), "keep-alive") << "refused for what it carried, as before";
  }
  const auto turnedAway = flooder.start(*client, pairing);
  ASSERT_TRUE(turnedAway);
  EXPECT_EQ(turnedAway->error(), "declined") << "the refused starts used the host's allowance";
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_EQ(server_->pairings().count(), 0u);

  TestPeer::Pairing others;
  EXPECT_EQ(statusOf(startFrom("127.0.0.3", others)), 200) << "another host";
}

// An IPv6 host may take any address of its /64. Needs root, for addresses of its own in a
// network namespace of its own.
class IPv6PairingSharesTest : public PairingSharesTest {
 protected:
  void SetUp() override {
    PairingSharesTest::SetUp();
    std::vector<std::string> addresses{elsewhere + "/64"};
    for (int i = 0; i < 12; ++i) addresses.push_back(address(i) + "/64");
    network_.emplace(addresses);
    if (!network_->ready()) GTEST_SKIP() << "needs root: adds addresses in a network namespace of its own";
    host_ = "::1";
  }
  void TearDown() override {
    PairingSharesTest::TearDown();
    network_.reset();
  }

  // Addresses of one /64, and one of another.
  static std::string address(int i) { return "2001:db8:1:2::" + std::to_string(i + 16); }
  const std::string elsewhere = "2001:db8:1:3::10";
  std::optional<PrivateNetwork> network_;
};

// Each address of the /64 starts as many as one host may: the /64 as a whole may start only
// its own allowance, and a fresh address of it is turned away; another /64 starts.
TEST_F(IPv6PairingSharesTest, AFreshAddressOfTheSlash64GetsNoFreshAllowance) {
  options_.pairingStartsPerHost = 2;
  options_.pairingStartsPerNetwork = 5;
  options_.pairingStartInterval = 1000s;
  options_.pairingNetworkStartInterval = 1000s;
  start(0, "::");
  int started = 0;
  for (int i = 0; i < 3; ++i)
    for (int repeat = 0; repeat < 2; ++repeat) {
      TestPeer::Pairing pairing;
      const auto reply = startFrom(address(i), pairing);
      ASSERT_TRUE(reply);
      if (reply->status == 200) ++started;
      else EXPECT_EQ(reply->error(), "declined");
    }
  EXPECT_EQ(started, 5) << "the /64's allowance, over three addresses";
  TestPeer::Pairing pairing;
  const auto fresh = startFrom(address(3), pairing);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->error(), "declined") << "a fresh address of the /64";
  EXPECT_EQ(statusOf(startFrom(elsewhere, pairing)), 200) << "another /64";
}

// Every address of the /64 starts one pairing: the /64 holds only its share of the table,
// without pushing out another /64's pairing, which is confirmed.
TEST_F(IPv6PairingSharesTest, TheAddressesOfASlash64HoldOnlyTheirNetworksShareOfTheTable) {
  options_.pairingStartsPerNetwork = 100;
  start(0, "::");
  TestPeer device;
  auto deviceClient = connectFrom(elsewhere);
  TestPeer::Pairing devicePairing;
  ASSERT_EQ(statusOf(device.start(*deviceClient, devicePairing)), 200);

  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    TestPeer::Pairing pairing;
    const auto reply = startFrom(address(i), pairing);
    ASSERT_TRUE(reply) << i;
    if (reply->status != 200) {
      EXPECT_EQ(reply->error(), "declined") << i;
      ++refused;
    }
  }
  EXPECT_EQ(refused, 12 - int(PairingTable::perNetwork)) << "fresh addresses past the /64's share";
  EXPECT_EQ(server_->pairings().count(), PairingTable::perNetwork + 1);
  EXPECT_EQ(statusOf(deviceClient->roundTrip(post("/v2/pair/confirm", device.confirmBody(devicePairing, identity_.id)))),
            200);
}

}  // namespace
}  // namespace velto::testing
