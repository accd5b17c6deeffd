// What one host (an IPv4 address, or an IPv6 /64) can make a real receiver hold, over real TLS
// connections from many source addresses: its open connections, its share of the handshakes
// under way, of the started pairings and of the bodies of peers without a token. Whatever one
// host holds, another host is still served.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.hpp"
#include "PeerFixture.hpp"
#include "PrivateNetwork.hpp"
#include "RawPeer.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

class HostSharesTest : public PeerFixture {
 protected:
  std::unique_ptr<TLSTestClient> connectFrom(const std::string& source) {
    return std::make_unique<TLSTestClient>(port_, TLSTestClient::Options{.host = host_, .source = source});
  }
  bool handshakesFrom(const std::string& source) {
    return TLSTestClient::handshakes(port_, TLSTestClient::Options{.host = host_, .source = source});
  }
  std::optional<HTTPReply> infoFrom(const std::string& source) {
    return connectFrom(source)->roundTrip(httpRequest("GET", "/v1/info", {{"Connection", "close"}}));
  }
  // Starts a pairing on `client` and confirms it there.
  std::optional<HTTPReply> confirm(TLSTestClient& client, const TestPeer& peer, const TestPeer::Pairing& pairing) {
    return client.roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
  }
  std::size_t linesStartingWith(const LogCapture& log, std::string_view start) {
    const auto all = log.messages();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const auto& line) { return line.starts_with(start); }));
  }

  std::string host_ = "127.0.0.1";
};

// One more connection than a host may hold is closed as it is accepted; another host is
// served meanwhile, and a connection that ends gives its place back. The log tells of the
// burst once.
TEST_F(HostSharesTest, AHostHoldsOnlySoManyConnectionsOpen) {
  options_.maxConnectionsPerHost = 4;
  start();
  LogCapture log("receiver");
  std::vector<std::unique_ptr<TLSTestClient>> held;
  for (int i = 0; i < 4; ++i) held.push_back(connectFrom("127.0.0.2"));
  EXPECT_FALSE(handshakesFrom("127.0.0.2")) << "closed as it is accepted";
  EXPECT_FALSE(handshakesFrom("127.0.0.2"));
  const auto other = infoFrom("127.0.0.3");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  for (const auto& client : held) {
    const auto reply = client->roundTrip(httpRequest("GET", "/v1/info"));
    ASSERT_TRUE(reply) << "the connections held are served";
    EXPECT_EQ(reply->status, 200);
  }

  held.front()->close();
  EXPECT_TRUE(waitUntil([&] { return handshakesFrom("127.0.0.2"); })) << "a connection that ended makes room";
  EXPECT_EQ(linesStartingWith(log, "refused a connection from 127.0.0.2"), 1u);
  held.clear();
  EXPECT_TRUE(waitUntil([&] { return log.contains("connections refused while their hosts held as many as they may"); }));
}

// Past the bound of all open connections, a newcomer closes the oldest connection of the host
// that holds the most, so a device that comes with one is served; when every host holds one,
// the newcomer is closed instead.
TEST_F(HostSharesTest, OpenConnectionsAreBoundedInAllAndTheHostThatHoldsTheMostMakesRoom) {
  options_.maxConnections = 4;
  start();
  LogCapture log("receiver");
  std::vector<std::unique_ptr<TLSTestClient>> crowd;
  for (int i = 0; i < 3; ++i) crowd.push_back(connectFrom("127.0.0.2"));
  const auto quiet = connectFrom("127.0.0.3");
  ASSERT_TRUE(quiet->roundTrip(httpRequest("GET", "/v1/info")));

  const auto newcomer = infoFrom("127.0.0.4");
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->status, 200);
  EXPECT_TRUE(waitUntil([&] { return crowd.front()->closedByPeer(); })) << "the crowding host's oldest made room";
  EXPECT_TRUE(log.contains("closed a connection of 127.0.0.2 for one of 127.0.0.4"));
  const auto kept = quiet->roundTrip(httpRequest("GET", "/v1/info"));
  ASSERT_TRUE(kept) << "a host's only connection stays";
  EXPECT_EQ(kept->status, 200);

  // Four hosts with one connection each, on a receiver started afresh: the fifth is closed as
  // it is accepted.
  server_->stop();
  start();
  std::vector<std::unique_ptr<TLSTestClient>> ones;
  for (int i = 2; i < 6; ++i) {
    ones.push_back(connectFrom("127.0.0." + std::to_string(i)));
    ASSERT_TRUE(ones.back()->roundTrip(httpRequest("GET", "/v1/info")));
  }
  EXPECT_FALSE(handshakesFrom("127.0.0.6"));
  EXPECT_TRUE(log.contains("refused a connection from 127.0.0.6"));
}

// Heads of empty header lines from many addresses, past the bound on lines though far below
// the bound on bytes: each gets the bare 400 and its connection closes; the log tells of the
// burst once, and its count once the connections have gone.
TEST_F(HostSharesTest, HeadsOfManyEmptyLinesAreRefusedAndLoggedOnce) {
  start();
  LogCapture log("receiver");
  std::string head = "POST /v1/transfers HTTP/1.1\r\nHost: peer\r\n";
  for (std::size_t i = 0; i < options_.maxRequestHeaderLines; ++i) head += "a:\r\n";
  std::vector<std::unique_ptr<TLSTestClient>> senders;
  for (int i = 2; i < 6; ++i) {
    senders.push_back(connectFrom("127.0.0." + std::to_string(i)));
    ASSERT_TRUE(senders.back()->send(head));
  }
  for (auto& sender : senders) {
    sender->send("a:\r\n");  // one line more than a head may have
    const auto refused = sender->read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->head, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(sender->closedByPeer());
  }
  EXPECT_EQ(linesStartingWith(log, "refused a request head from"), 1u);
  senders.clear();
  EXPECT_TRUE(waitUntil([&] { return log.contains("4 request heads refused for their size"); }));
}

// The attack: one host opening connections that never start TLS, as fast as it can.
// A device on another host sends all the while, and each of its requests is served.
TEST_F(HostSharesTest, ConnectionsThatNeverStartTLSKeepNoOtherHostOut) {
  options_.idleTimeout = 120s;  // the flood is never timed out: only the bounds hold it
  start();
  std::atomic<bool> flooding = true;
  std::atomic<int> opened = 0;
  std::thread flood([&] {
    std::vector<std::unique_ptr<RawPeer>> silent;
    while (flooding && silent.size() < 2000) {
      silent.push_back(std::make_unique<RawPeer>(port_, "127.0.0.2"));
      if (silent.back()->connected()) ++opened;
    }
    while (flooding) std::this_thread::sleep_for(10ms);
  });
  ASSERT_TRUE(waitUntil([&] { return opened > int(options_.maxPendingHandshakes); }));
  for (int i = 0; i < 20; ++i) {
    const auto reply = infoFrom("127.0.0.3");
    ASSERT_TRUE(reply) << "request " << i;
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_GT(opened.load(), 20);
  flooding = false;
  flood.join();
}

// A host's handshakes beyond its share drop its own oldest; past the cap, the host that holds
// the most gives up its oldest; when every host holds one, the newcomer goes, never another
// host's only one.
TEST_F(HostSharesTest, HandshakesUnderWayAreSharedBetweenHosts) {
  options_.idleTimeout = 120s;
  options_.maxPendingHandshakes = 4;
  options_.maxPendingHandshakesPerHost = 2;
  start();
  const auto silentFrom = [&](const std::string& source) {
    auto peer = std::make_unique<RawPeer>(port_, source);
    EXPECT_TRUE(peer->connected()) << source;
    return peer;
  };
  // Host .2 beyond its share: its oldest go.
  std::vector<std::unique_ptr<RawPeer>> two;
  for (int i = 0; i < 5; ++i) two.push_back(silentFrom("127.0.0.2"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(two[i]->closedByPeer(10s)) << i;

  // Hosts .3, .4 and .5 come with one each: past the cap, host .2 holds the most, and its
  // oldest goes.
  auto three = silentFrom("127.0.0.3");
  auto four = silentFrom("127.0.0.4");
  auto five = silentFrom("127.0.0.5");
  EXPECT_TRUE(two[3]->closedByPeer(10s));
  // Now every host holds one: a newcomer goes, whoever it is.
  auto six = silentFrom("127.0.0.6");
  EXPECT_TRUE(six->closedByPeer(10s));
  EXPECT_FALSE(handshakesFrom("127.0.0.7"));
  for (auto* lone : {two[4].get(), three.get(), four.get(), five.get()})
    EXPECT_FALSE(lone->closedByPeer(200ms)) << "no host's only handshake goes for another's";

  // Once a host holds two again, it gives up its oldest.
  auto second = silentFrom("127.0.0.3");
  EXPECT_TRUE(three->closedByPeer(10s));
  EXPECT_FALSE(second->closedByPeer(200ms));
}

// One host repeating a valid pairing start, as fast as it can on one connection, replaces only
// its own started pairings: another device's pairing, started before or during it, completes.
TEST_F(HostSharesTest, PairingStartsRepeatedByOneHostPushOutNoOtherDevice) {
  options_.pairingStartsPerHost = 1000;  // the share alone holds them here
  start();
  LogCapture log("receiver");
  TestPeer first, second, flooder;
  auto firstClient = connectFrom("127.0.0.3");
  TestPeer::Pairing firstPairing;
  ASSERT_EQ(statusOf(first.start(*firstClient, firstPairing)), 200);

  auto floodClient = connectFrom("127.0.0.2");
  std::vector<TestPeer::Pairing> flood(3 * PairingTable::capacity);
  for (std::size_t i = 0; i < flood.size(); ++i) {
    ASSERT_EQ(statusOf(flooder.start(*floodClient, flood[i])), 200) << i;
    if (i == flood.size() / 2) {
      auto secondClient = connectFrom("127.0.0.4");
      TestPeer::Pairing secondPairing;
      ASSERT_EQ(statusOf(second.start(*secondClient, secondPairing)), 200);
      EXPECT_EQ(statusOf(confirm(*secondClient, second, secondPairing)), 200) << "a device that started meanwhile";
    }
  }
  EXPECT_EQ(statusOf(confirm(*firstClient, first, firstPairing)), 200) << "a device that started before";
  const auto replaced = confirm(*floodClient, flooder, flood.front());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->error(), "not_found") << "the host's own oldest pairings were replaced";
  EXPECT_EQ(statusOf(confirm(*floodClient, flooder, flood.back())), 200);
  EXPECT_EQ(linesStartingWith(log, "dropped a started pairing of 127.0.0.2"), 1u);
}

// The flood: hosts repeating valid pairing starts as fast as they can, each on a new
// connection once it is turned away. A device on another host pairs again and again meanwhile,
// and every one of its pairings is confirmed: a host may start only a few in a row, and the
// started pairings of a few hosts cannot fill the table.
TEST_F(HostSharesTest, PairingStartsFloodedFromEightHostsPushOutNoRealPairing) {
  start();
  LogCapture log("receiver");
  std::atomic<bool> flooding = true;
  std::atomic<int> turnedAway = 0;
  std::vector<std::thread> flood;
  for (int h = 0; h < 8; ++h)
    flood.emplace_back([&, source = "127.0.1." + std::to_string(h + 1)] {
      TestPeer flooder;
      while (flooding) {
        auto client = connectFrom(source);
        TestPeer::Pairing pairing;
        while (flooding) {
          const auto reply = flooder.start(*client, pairing);
          if (!reply) break;
          if (reply->status != 200) {
            ++turnedAway;
            break;
          }
        }
      }
    });
  ASSERT_TRUE(waitUntil([&] { return turnedAway > 8; }));
  for (int i = 0; i < 5; ++i) {
    TestPeer device;
    auto client = connectFrom("127.0.0.3");
    TestPeer::Pairing pairing;
    ASSERT_EQ(statusOf(device.start(*client, pairing)), 200) << i;
    EXPECT_EQ(statusOf(confirm(*client, device, pairing)), 200) << i;
  }
  flooding = false;
  for (auto& thread : flood) thread.join();
  EXPECT_EQ(linesStartingWith(log, "turned away a pairing start from 127.0.1."), 1u);
}

// An IPv6 host may take any address of its /64: the receiver counts the /64 as one host.
// Needs root, for addresses of its own in a network namespace of its own.
class IPv6HostTest : public HostSharesTest {
 protected:
  void SetUp() override {
    HostSharesTest::SetUp();
    network_.emplace(std::vector<std::string>{a + "/64", b + "/64", c + "/64", d + "/64", elsewhere + "/64"});
    if (!network_->ready()) GTEST_SKIP() << "needs root: adds addresses in a network namespace of its own";
    host_ = "::1";
  }
  void TearDown() override {
    HostSharesTest::TearDown();
    network_.reset();
  }

  // Three addresses of one /64, a fourth far from them in it, and another /64.
  const std::string a = "2001:db8:1:2::10", b = "2001:db8:1:2::11", c = "2001:db8:1:2::12", d = "2001:db8:1:2:ffff::1";
  const std::string elsewhere = "2001:db8:1:3::10";
  std::optional<PrivateNetwork> network_;
};

TEST_F(IPv6HostTest, TheAddressesOfASlash64ShareOneHostsConnections) {
  options_.maxConnectionsPerHost = 3;
  start(0, "::");
  std::vector<std::unique_ptr<TLSTestClient>> held;
  for (const auto& source : {a, b, c}) held.push_back(connectFrom(source));
  EXPECT_FALSE(handshakesFrom(d)) << "another address of the same /64";
  EXPECT_TRUE(handshakesFrom(elsewhere));
  held.pop_back();
  EXPECT_TRUE(waitUntil([&] { return handshakesFrom(d); }));
}

TEST_F(IPv6HostTest, TheAddressesOfASlash64ShareOneHostsPairingsBodiesAndQuestions) {
  options_.unauthenticatedBodyBytesPerAddress = 128 * 1024;
  std::mutex lock;
  std::vector<std::string> askers;
  hooks_.mayAsk = [&](const ReceiverHooks::Asker& asker, std::string_view) -> std::shared_ptr<const void> {
    std::lock_guard guard(lock);
    askers.push_back(asker.key);
    return std::make_shared<int>(0);
  };
  offers.setAutoAnswer(OfferDecision::accept);
  start(0, "::");

  {
    SCOPED_TRACE("started pairings");
    std::vector<std::unique_ptr<TLSTestClient>> clients;
    std::vector<TestPeer> peers(3);
    std::vector<TestPeer::Pairing> pairings(3);
    const std::string sources[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      clients.push_back(connectFrom(sources[i]));
      ASSERT_EQ(statusOf(peers[i].start(*clients[i], pairings[i])), 200);
    }
    const auto first = confirm(*clients[0], peers[0], pairings[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->error(), "not_found") << "the /64 had started as many as one host may";
    EXPECT_EQ(statusOf(confirm(*clients[2], peers[2], pairings[2])), 200);
  }

  {
    SCOPED_TRACE("bodies without a token");
    const std::string almostWhole(60'000, ' ');
    std::vector<std::unique_ptr<TLSTestClient>> trickling;
    for (const auto& source : {a, b}) {
      const auto before = server_->unauthenticatedBodies().held();
      trickling.push_back(connectFrom(source));
      ASSERT_TRUE(trickling.back()->send(httpRequest("POST", "/v2/pair/start", {}, "", 60'001) + almostWhole));
      ASSERT_TRUE(waitUntil([&] { return server_->unauthenticatedBodies().held() >= before + almostWhole.size(); }));
    }
    auto third = connectFrom(c);
    ASSERT_TRUE(third->send(httpRequest("POST", "/v2/pair/start", {}, "", 60'001) + almostWhole));
    const auto refused = third->read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), "declined") << "the /64's share is held by its other addresses";
    TestPeer newcomer;
    auto client = connectFrom(elsewhere);
    TestPeer::Pairing pairing;
    EXPECT_EQ(statusOf(newcomer.start(*client, pairing)), 200) << "another /64 pairs";
  }

  {
    SCOPED_TRACE("places among the questions");
    {
      std::lock_guard guard(lock);
      askers.clear();  // the pairing's confirmation asked too
    }
    TestPeer stranger;
    const auto offer = toJSON(TransferOffer{{OfferItem::makeText("t", "hi")}});
    for (const auto& source : {a, d, elsewhere})
      EXPECT_EQ(statusOf(connectFrom(source)->roundTrip(post("/v1/transfers", offer, stranger.headers()))), 200);
    std::lock_guard guard(lock);
    EXPECT_EQ(askers, (std::vector<std::string>{"2001:db8:1:2::/64", "2001:db8:1:2::/64", "2001:db8:1:3::/64"}));
  }
}

}  // namespace
}  // namespace velto::testing
