// What one host (an address, within a ceiling for its IPv6 /64) can make a real receiver hold,
// over real TLS connections from many source addresses: its open connections, its share of
// the handshakes under way, of the started pairings and of the bodies of peers without a
// token. Whatever hosts hold, another host, and a paired device above all, is still served.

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
  // A connection from `source` that has been answered once and is kept open, idle.
  std::unique_ptr<TLSTestClient> idleFrom(const std::string& source, const Headers& headers = {}) {
    auto client = connectFrom(source);
    const auto reply = client->roundTrip(httpRequest("GET", "/v1/info", headers));
    EXPECT_EQ(statusOf(reply), 200) << source;
    return client;
  }
  // One connection that never starts TLS from each of `count` hosts, 127.0.0.2 on.
  std::vector<std::unique_ptr<RawPeer>> silentFromHosts(int count) {
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < count; ++i)
      silent.push_back(std::make_unique<RawPeer>(port_, "127.0.0." + std::to_string(i + 2)));
    return silent;
  }
  // Waits until the receiver counts so many connections open (and, when given, in their
  // handshake).
  bool countsReach(std::size_t open, std::optional<std::size_t> handshaking = std::nullopt) {
    return waitUntil([&] {
      const auto counts = server_->connectionCounts();
      return counts.open == open && (!handshaking || counts.handshaking == *handshaking);
    });
  }
  std::size_t linesStartingWith(const LogCapture& log, std::string_view start) {
    const auto all = log.messages();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const auto& line) { return line.starts_with(start); }));
  }

  std::string host_ = "127.0.0.1";
  // Outlives the receiver, which may still log while its connections end.
  LogCapture log_{"receiver"};
};

// One more connection than a host may hold is closed as it is accepted; another host is
// served meanwhile, and a connection that ends gives its place back. The log tells of the
// burst once.
TEST_F(HostSharesTest, AHostHoldsOnlySoManyConnectionsOpen) {
  options_.maxConnectionsPerHost = 4;
  start();
  auto& log = log_;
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

// Past the bound of all open connections, a newcomer closes the connection idle the longest,
// so a device that comes is served; never one that showed a paired device's token or is in
// an upload, and only for a newcomer that is admitted otherwise. The receiver's own counts
// say when each step has settled.
TEST_F(HostSharesTest, OpenConnectionsAreBoundedInAllAndTheOneIdleTheLongestMakesRoom) {
  options_.maxConnections = 4;
  options_.maxConnectionsPerHost = 3;
  start();
  auto& log = log_;
  std::vector<std::unique_ptr<TLSTestClient>> crowd;
  for (int i = 0; i < 3; ++i) crowd.push_back(idleFrom("127.0.0.2"));
  const auto quiet = idleFrom("127.0.0.3");
  ASSERT_TRUE(countsReach(4, 0));

  {
    SCOPED_TRACE("a newcomer refused for its host's share closes no other");
    EXPECT_FALSE(handshakesFrom("127.0.0.2"));
    EXPECT_TRUE(countsReach(4, 0));
    EXPECT_EQ(statusOf(crowd.front()->roundTrip(httpRequest("GET", "/v1/info"))), 200);
  }
  {
    SCOPED_TRACE("the idlest goes for a newcomer");
    // crowd[0] was answered just now: crowd[1] has been idle the longest.
    auto newcomer = connectFrom("127.0.0.4");
    EXPECT_TRUE(crowd[1]->closedByPeer());
    EXPECT_EQ(statusOf(newcomer->roundTrip(httpRequest("GET", "/v1/info"))), 200);
    EXPECT_TRUE(log.contains("closed a connection of 127.0.0.2 for one of 127.0.0.4"));
    EXPECT_TRUE(countsReach(4, 0));
    for (auto* kept : {crowd[0].get(), crowd[2].get(), quiet.get()})
      EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info"))), 200) << "the others stay";
  }
}

// A paired device's connection, and one in an upload, stay however long they idle; when every
// connection is such, a newcomer is closed instead.
TEST_F(HostSharesTest, APairedDevicesConnectionsAndUploadsAreNeverClosedForOthers) {
  options_.maxConnections = 2;
  offers.setAutoAnswer(OfferDecision::accept);
  start();
  auto& log = log_;
  TestPeer paired, stranger;
  addKnown(paired);
  const auto device = idleFrom("127.0.0.2", paired.headers());
  // A stranger's accepted transfer, whose upload has sent half its body.
  const auto transfer = offer(stranger, {OfferItem::makeFile("f", "a.bin", 10, "application/octet-stream")});
  ASSERT_TRUE(transfer);
  auto uploading = connectFrom("127.0.0.3");
  ASSERT_TRUE(uploading->send(httpRequest("PUT", "/v1/transfers/" + *transfer + "/files/f", stranger.headers(), "", 10) +
                              "01234"));
  ASSERT_TRUE(waitUntil([&] { return !namesIn(incoming() / *transfer).empty(); })) << "the upload is under way";
  ASSERT_TRUE(countsReach(2, 0));

  EXPECT_FALSE(handshakesFrom("127.0.0.4"));
  EXPECT_TRUE(log.contains("refused a connection from 127.0.0.4: 2 connections are open"));
  EXPECT_EQ(statusOf(device->roundTrip(httpRequest("GET", "/v1/info", paired.headers()))), 200);

  // The upload ends, and its connection idles: it goes for the next newcomer, the paired
  // device's (idle longer) stays.
  ASSERT_TRUE(uploading->send("56789"));
  const auto uploaded = uploading->read();
  EXPECT_EQ(statusOf(uploaded), 201);
  EXPECT_EQ(statusOf(infoFrom("127.0.0.4")), 200);
  EXPECT_TRUE(uploading->closedByPeer());
  EXPECT_EQ(statusOf(device->roundTrip(httpRequest("GET", "/v1/info", paired.headers()))), 200);
}

// A connection closed for another is counted off once: on the same receiver, the count comes
// back to nothing when every connection has gone, and the bound works on as before.
TEST_F(HostSharesTest, AConnectionClosedForAnotherIsCountedOffOnce) {
  options_.maxConnections = 3;
  start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<TLSTestClient>> held;
    for (int i = 2; i < 5; ++i) held.push_back(idleFrom("127.0.0." + std::to_string(i)));
    ASSERT_TRUE(countsReach(3, 0));
    held.push_back(idleFrom("127.0.0.5"));
    EXPECT_TRUE(held.front()->closedByPeer());
    EXPECT_TRUE(countsReach(3, 0));
    held.clear();
    ASSERT_TRUE(countsReach(0, 0)) << server_->connectionCounts().open;
  }
}

// Heads of empty header lines from many addresses, past the bound on lines though far below
// the bound on bytes: each gets the bare 400 and its connection closes; the log tells of the
// burst once, and its count once the connections have gone.
TEST_F(HostSharesTest, HeadsOfManyEmptyLinesAreRefusedAndLoggedOnce) {
  start();
  auto& log = log_;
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

// A host's handshakes beyond its share drop its own oldest. Past the cap, while every
// handshake is young (longer than the newcomer may wait), the newcomer goes, never another's.
TEST_F(HostSharesTest, HandshakesUnderWayAreSharedBetweenHosts) {
  options_.idleTimeout = 120s;
  options_.handshakeStall = 120s;
  options_.handshakeWait = 200ms;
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

  auto three = silentFrom("127.0.0.3");
  auto four = silentFrom("127.0.0.4");
  ASSERT_TRUE(countsReach(4, 4));
  auto five = silentFrom("127.0.0.5");
  EXPECT_TRUE(five->closedByPeer(10s)) << "every handshake is young";
  EXPECT_FALSE(handshakesFrom("127.0.0.6"));
  EXPECT_TRUE(countsReach(4, 4));
  for (auto* held : {two[3].get(), two[4].get(), three.get(), four.get()}) EXPECT_FALSE(held->closed());
}

// Silent hosts that reconnect together after their handshakes timed out are all young for a
// moment: a real peer that comes then waits for the oldest to stall and takes its place,
// rather than going with them.
TEST_F(HostSharesTest, ANewcomerWhileEveryHandshakeIsYoungWaitsForTheOldestToStall) {
  options_.idleTimeout = 120s;
  options_.handshakeStall = 2s;
  options_.handshakeWait = 60s;
  options_.maxPendingHandshakes = 4;
  start();
  auto silent = silentFromHosts(4);
  ASSERT_TRUE(countsReach(4, 4));

  EXPECT_TRUE(handshakesFrom("127.0.0.6"));
  EXPECT_TRUE(silent[0]->closedByPeer(10s)) << "the oldest, once stalled, made room";
  for (std::size_t i = 1; i < silent.size(); ++i) EXPECT_FALSE(silent[i]->closed()) << i;
}

// A stopping receiver keeps no newcomer waiting for room.
TEST_F(HostSharesTest, StoppingEndsANewcomersWaitForRoom) {
  options_.idleTimeout = 120s;
  options_.handshakeStall = 120s;
  options_.handshakeWait = 60s;
  options_.maxPendingHandshakes = 4;
  start();
  auto silent = silentFromHosts(4);
  ASSERT_TRUE(countsReach(4, 4));
  auto waiting = std::make_unique<RawPeer>(port_, "127.0.0.6");
  ASSERT_TRUE(waitUntil([&] { return server_->connectionCounts().waiting == 1; }));

  const auto stopping = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_TRUE(waiting->closedByPeer(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s) << "the wait ended with the receiver";
}

// Past the cap, a newcomer drops the oldest stalled handshake; the host of that one pushes no
// other out for a while, so silent hosts that reconnect at once cannot take turns.
TEST_F(HostSharesTest, AStalledHandshakeMakesRoomAndItsHostPushesNoOtherOut) {
  options_.idleTimeout = 120s;
  options_.handshakeStall = 0s;  // every silent handshake has stalled
  options_.maxPendingHandshakes = 4;
  auto& log = log_;
  start();
  auto silent = silentFromHosts(4);
  ASSERT_TRUE(countsReach(4, 4));

  auto six = std::make_unique<RawPeer>(port_, "127.0.0.6");
  EXPECT_TRUE(silent[0]->closedByPeer(10s)) << "the oldest stalled one";
  EXPECT_TRUE(countsReach(4, 4));
  auto again = std::make_unique<RawPeer>(port_, "127.0.0.2");
  EXPECT_TRUE(again->closedByPeer(10s)) << "its host reconnects at once";
  EXPECT_TRUE(log.contains("dropped a connection of 127.0.0.2 in its handshake for one of 127.0.0.6"));
  EXPECT_TRUE(countsReach(4, 4));
  for (std::size_t i = 1; i < silent.size(); ++i) EXPECT_FALSE(silent[i]->closed()) << i;

  auto seven = std::make_unique<RawPeer>(port_, "127.0.0.7");
  EXPECT_TRUE(silent[1]->closedByPeer(10s)) << "another host's newcomer makes room again";
}

// The lock-out: 64 hosts each hold a connection that never starts TLS and reconnect
// at once when it is dropped. A paired device's handshakes move, and each of its requests is
// served, on a new connection each time.
TEST_F(HostSharesTest, APairedDevicesHandshakesWinAgainstSilentHostsThatReconnectAtOnce) {
  options_.handshakeStall = 200ms;
  start();
  TestPeer paired;
  addKnown(paired);
  std::atomic<bool> flooding = true;
  std::atomic<int> reconnects = 0;
  const auto sourceOf = [](std::size_t i) { return "127.0.1." + std::to_string(i + 1); };
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (std::size_t i = 0; i < options_.maxPendingHandshakes; ++i)
    silent.push_back(std::make_unique<RawPeer>(port_, sourceOf(i)));
  ASSERT_TRUE(countsReach(options_.maxPendingHandshakes, options_.maxPendingHandshakes));
  std::thread flood([&] {
    while (flooding) {
      for (std::size_t i = 0; i < silent.size(); ++i) {
        if (!silent[i]->closed()) continue;
        silent[i] = std::make_unique<RawPeer>(port_, sourceOf(i));
        ++reconnects;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  // Until the silent ones have stalled, every handshake is young and a newcomer goes.
  std::this_thread::sleep_for(options_.handshakeStall);
  for (int i = 0; i < 10; ++i) {
    std::optional<HTTPReply> reply;
    try {
      reply = connectFrom("127.0.0.3")->roundTrip(httpRequest("GET", "/v1/info", paired.headers()));
    } catch (const std::runtime_error& error) {
      ADD_FAILURE() << "request " << i << ": " << error.what();
    }
    EXPECT_EQ(statusOf(reply), 200) << "request " << i;
  }
  EXPECT_TRUE(waitUntil([&] { return reconnects > 0; })) << "the device's connections pushed silent ones out";
  flooding = false;
  flood.join();
}

// 1,024 hosts holding an idle connection each, played at a smaller bound: a paired device's
// new connections are served, and the one it keeps is never closed for the hosts that come
// after it.
TEST_F(HostSharesTest, HostsHoldingIdleConnectionsKeepNoPairedDeviceOut) {
  options_.maxConnections = 32;
  start();
  TestPeer paired;
  addKnown(paired);
  std::vector<std::unique_ptr<TLSTestClient>> idle;
  const auto sourceOf = [](int i) { return "127.0.2." + std::to_string(i + 1); };
  for (int i = 0; i < 32; ++i) idle.push_back(idleFrom(sourceOf(i)));
  ASSERT_TRUE(countsReach(32, 0));

  const auto kept = idleFrom("127.0.0.3", paired.headers());
  for (int i = 32; i < 96; ++i) idle.push_back(idleFrom(sourceOf(i)));
  EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info", paired.headers()))), 200);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(statusOf(infoFrom("127.0.0.3")), 200) << "a new connection of the paired device, " << i;
  EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info", paired.headers()))), 200);
  EXPECT_LE(server_->connectionCounts().open, 32u);
}

// One host repeating a valid pairing start, as fast as it can on one connection, replaces only
// its own started pairings: another device's pairing, started before or during it, completes.
TEST_F(HostSharesTest, PairingStartsRepeatedByOneHostPushOutNoOtherDevice) {
  options_.pairingStartsPerHost = 1000;  // the share alone holds them here
  start();
  auto& log = log_;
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

// An IPv6 host may take any address of its /64, and every machine of a LAN shares one /64: the
// receiver counts each address apart, within a ceiling for the whole /64. Needs root, for
// addresses of its own in a network namespace of its own.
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

TEST_F(IPv6HostTest, TheAddressesOfASlash64HoldConnectionsApartWithinTheirCeiling) {
  options_.maxConnectionsPerHost = 2;
  options_.maxConnectionsPerNetwork = 3;
  start(0, "::");
  std::vector<std::unique_ptr<TLSTestClient>> held;
  for (const auto& source : {a, a}) held.push_back(connectFrom(source));
  EXPECT_FALSE(handshakesFrom(a)) << "an address's share";
  ASSERT_TRUE(countsReach(2));
  EXPECT_TRUE(handshakesFrom(b)) << "a neighbour in the same /64";
  ASSERT_TRUE(countsReach(2));
  held.push_back(connectFrom(b));
  EXPECT_FALSE(handshakesFrom(c)) << "the /64's ceiling";
  EXPECT_TRUE(handshakesFrom(elsewhere));
  held.erase(held.begin());
  EXPECT_TRUE(waitUntil([&] { return handshakesFrom(c); }));
}

// One address's silent handshakes push out its own, never a neighbour's of its /64.
TEST_F(IPv6HostTest, OneAddressesSilentHandshakesPushNoNeighbourOut) {
  options_.idleTimeout = 120s;
  options_.handshakeStall = 120s;
  start(0, "::");
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (std::size_t i = 0; i < options_.maxPendingHandshakesPerHost; ++i)
    silent.push_back(std::make_unique<RawPeer>(port_, a, "::1"));
  const auto neighbour = std::make_unique<RawPeer>(port_, b, "::1");
  ASSERT_TRUE(countsReach(silent.size() + 1, silent.size() + 1));
  silent.push_back(std::make_unique<RawPeer>(port_, a, "::1"));
  EXPECT_TRUE(silent.front()->closedByPeer(10s)) << "the address's own oldest";
  EXPECT_TRUE(countsReach(silent.size(), silent.size()));
  EXPECT_FALSE(neighbour->closed());
  EXPECT_TRUE(handshakesFrom(d));
}

TEST_F(IPv6HostTest, TheAddressesOfASlash64HoldPairingsBodiesAndQuestionsApart) {
  options_.unauthenticatedBodyBytesPerAddress = 128 * 1024;
  options_.unauthenticatedBodyBytesPerNetwork = 128 * 1024;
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
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(statusOf(confirm(*clients[i], peers[i], pairings[i])), 200) << "each address's own pairing, " << i;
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
    EXPECT_EQ(refused->error(), "declined") << "the /64's ceiling is held by its other addresses";
    TestPeer newcomer;
    auto client = connectFrom(elsewhere);
    TestPeer::Pairing pairing;
    EXPECT_EQ(statusOf(newcomer.start(*client, pairing)), 200) << "another /64 pairs";
  }

  {
    SCOPED_TRACE("places among the questions");
    {
      std::lock_guard guard(lock);
      askers.clear();  // the pairings' confirmations asked too
    }
    TestPeer stranger;
    const auto offer = toJSON(TransferOffer{{OfferItem::makeText("t", "hi")}});
    for (const auto& source : {a, d, elsewhere})
      EXPECT_EQ(statusOf(connectFrom(source)->roundTrip(post("/v1/transfers", offer, stranger.headers()))), 200);
    std::lock_guard guard(lock);
    EXPECT_EQ(askers, (std::vector<std::string>{a, d, elsewhere}));
  }
}

}  // namespace
}  // namespace velto::testing
