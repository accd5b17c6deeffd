// What one holder (an address within its IPv6 /64, an IPv4 address, a paired device) can make a
// real receiver hold, over real TLS connections from many source addresses: its share of the
// open connections and of the handshakes under way, of the started pairings and of the bodies
// of peers without a token. At a full bound room is taken from whoever holds the most, so
// another host, and a paired device above all, is still served.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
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
  bool handshakesFrom(const std::string& source) {
    return TLSTestClient::handshakes(port_, TLSTestClient::Options{.host = host_, .source = source});
  }
  std::optional<HTTPReply> infoFrom(const std::string& source) {
    return connectFrom(source)->roundTrip(httpRequest("GET", "/v1/info", {{"Connection", "close"}}));
  }
  // A paired device's request on a connection of its own; none when the connection was refused.
  std::optional<HTTPReply> pairedInfoFrom(const std::string& source, const TestPeer& peer) {
    auto headers = peer.headers();
    headers.emplace_back("Connection", "close");
    try {
      return connectFrom(source)->roundTrip(httpRequest("GET", "/v1/info", headers));
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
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

  // Half of each file's upload, each on a connection of its own from `sourceOf(i)`, one after
  // another: those within the share of connections that the uploads count against are taken in
  // (their part files made); each after is answered "declined", never reset, and closes with no
  // upload taken on it. Returns the connections of the uploads taken in, once the others have
  // gone.
  std::vector<std::unique_ptr<TLSTestClient>> halfUploadsPastTheShare(
      const std::string& transfer, const TestPeer& peer, const std::vector<OfferItem>& files,
      const std::function<std::string(std::size_t)>& sourceOf) {
    const auto share = options_.maxConnectionsPerHost;
    EXPECT_TRUE(countsReach(0));
    std::vector<std::unique_ptr<TLSTestClient>> taken;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto upload = connectFrom(sourceOf(i));
      EXPECT_TRUE(upload->send(
          httpRequest("PUT", "/v1/transfers/" + transfer + "/files/" + files[i].id, peer.headers(), "", 10) + "01234"));
      if (i < share) {
        EXPECT_TRUE(waitUntil([&] { return namesIn(incoming() / transfer).size() == i + 1; })) << "upload " << i;
        taken.push_back(std::move(upload));
        continue;
      }
      const auto refused = upload->read();
      EXPECT_TRUE(refused) << "answered, not reset: " << i;
      if (refused) {
        EXPECT_EQ(refused->error(), "declined") << i;
      }
      EXPECT_TRUE(upload->closedByPeer()) << i;
      EXPECT_EQ(namesIn(incoming() / transfer).size(), share) << "no upload taken on it: " << i;
    }
    EXPECT_TRUE(countsReach(share));
    return taken;
  }
  // The rest of each half upload: the uploads within the share go on.
  void finishUploads(const std::vector<std::unique_ptr<TLSTestClient>>& uploads) {
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      ASSERT_TRUE(uploads[i]->send("56789"));
      EXPECT_EQ(statusOf(uploads[i]->read()), 201) << "the uploads within the share go on: " << i;
    }
  }

  // Outlives the receiver, which may still log while its connections end.
  LogCapture log_{"receiver"};
};

// Past its share of open connections a host's own idlest connection makes room for its
// newcomer: another host's are never touched. The log tells of the burst once, and of its count
// once the connections have gone.
TEST_F(HostSharesTest, PastItsShareAHostsOwnIdlestConnectionMakesRoom) {
  options_.maxConnectionsPerHost = 4;
  start();
  auto& log = log_;
  std::vector<std::unique_ptr<TLSTestClient>> held;
  for (int i = 0; i < 4; ++i) held.push_back(idleFrom("127.0.0.2"));
  auto other = idleFrom("127.0.0.3");
  ASSERT_TRUE(countsReach(5, 0));
  // held[0] answered again: held[1] has been idle the longest.
  EXPECT_EQ(statusOf(held[0]->roundTrip(httpRequest("GET", "/v1/info"))), 200);
  held.push_back(idleFrom("127.0.0.2"));
  EXPECT_TRUE(held[1]->closedByPeer()) << "the host's own idlest";
  EXPECT_TRUE(countsReach(5, 0));
  for (auto* kept : {held[0].get(), held[2].get(), held[3].get(), held[4].get(), other.get()})
    EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info"))), 200) << "the others stay";
  EXPECT_EQ(linesStartingWith(log, "closed a connection of 127.0.0.2 for one of 127.0.0.2"), 1u);

  held.clear();
  other.reset();
  EXPECT_TRUE(waitUntil(
      [&] { return log.contains("1 connections closed for others while the open connections were at their bounds"); }));
}

// Past the bound of all open connections, the holder that holds the most gives its idlest
// connection to a newcomer that would hold no more, so a device that comes is served: first the
// idlest of the host that holds more, then, once every host holds one, the idlest of all. A
// newcomer that would hold more than anyone is refused and nobody is closed. The receiver's own
// counts say when each step has settled.
TEST_F(HostSharesTest, OpenConnectionsAreBoundedInAllAndTheLargestHoldersIdlestMakesRoom) {
  options_.maxConnections = 4;
  options_.maxConnectionsPerHost = 3;
  start();
  auto& log = log_;
  std::vector<std::unique_ptr<TLSTestClient>> crowd;
  for (int i = 0; i < 3; ++i) crowd.push_back(idleFrom("127.0.0.2"));
  const auto quiet = idleFrom("127.0.0.3");  // idle longer than most, and alone on its host
  ASSERT_TRUE(countsReach(4, 0));
  EXPECT_EQ(statusOf(crowd[0]->roundTrip(httpRequest("GET", "/v1/info"))), 200);

  const auto newcomer = idleFrom("127.0.0.4");
  EXPECT_TRUE(crowd[1]->closedByPeer()) << "the idlest of the host that holds the most";
  EXPECT_TRUE(log.contains("closed a connection of 127.0.0.2 for one of 127.0.0.4"));
  EXPECT_TRUE(countsReach(4, 0));
  const auto next = idleFrom("127.0.0.5");
  EXPECT_TRUE(crowd[2]->closedByPeer()) << "its host still holds the most";
  EXPECT_TRUE(countsReach(4, 0));

  // Of the four, each holding one, the quiet one has now been idle the longest by far.
  EXPECT_EQ(statusOf(crowd[0]->roundTrip(httpRequest("GET", "/v1/info"))), 200);
  const auto last = idleFrom("127.0.0.6");
  EXPECT_TRUE(quiet->closedByPeer()) << "each holds one, as many as the newcomer would: the idlest of all";
  EXPECT_TRUE(countsReach(4, 0));
  EXPECT_FALSE(handshakesFrom("127.0.0.6")) << "it would hold two, more than anyone";
  EXPECT_TRUE(log.contains("refused a connection from 127.0.0.6: 4 open connections at once"));
  EXPECT_TRUE(countsReach(4, 0));
  for (auto* kept : {crowd[0].get(), newcomer.get(), next.get(), last.get()})
    EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info"))), 200) << "the others stay";
}

// A connection that carries an upload, or waits for the user's decision (idle by its peer's
// measure while the user compares a code), never makes room: its host's other connection goes,
// and once only busy ones are left the newcomer is refused. The question stays before the user
// and its answer reaches the peer.
TEST_F(HostSharesTest, ConnectionsInAnUploadOrWaitingForADecisionNeverMakeRoom) {
  options_.maxConnections = 4;
  offers.setAutoAnswer(OfferDecision::accept);
  start();
  TestPeer stranger;
  const auto transfer = offer(stranger, {OfferItem::makeFile("f", "a.bin", 10, "application/octet-stream")});
  ASSERT_TRUE(transfer);
  offers.setAutoAnswer(std::nullopt);

  // The oldest and idlest of all: an offer waiting for the user.
  auto waiting = connectFrom("127.0.0.2");
  ASSERT_TRUE(waiting->send(post("/v1/transfers", toJSON(TransferOffer{{OfferItem::makeText("t", "hi")}}),
                                 stranger.headers())));
  ASSERT_TRUE(offers.waitForPrompts(1));
  auto uploading = connectFrom("127.0.0.2");
  ASSERT_TRUE(uploading->send(httpRequest("PUT", "/v1/transfers/" + *transfer + "/files/f", stranger.headers(), "", 10) +
                              "01234"));
  ASSERT_TRUE(waitUntil([&] { return !namesIn(incoming() / *transfer).empty(); })) << "the upload is under way";
  const auto idle = idleFrom("127.0.0.2");
  const auto other = idleFrom("127.0.0.3");
  ASSERT_TRUE(countsReach(4, 0));

  const auto newcomer = idleFrom("127.0.0.4");
  EXPECT_TRUE(idle->closedByPeer()) << "the idlest of its host that is not busy";
  EXPECT_TRUE(countsReach(4, 0));
  EXPECT_FALSE(handshakesFrom("127.0.0.4"))
      << "it would hold as many as the host that holds the most, each of whose connections is busy";
  EXPECT_TRUE(countsReach(4, 0));
  EXPECT_EQ(offers.withdrawn(), 0) << "the question stays";

  offers.answer(0, OfferDecision::accept);
  EXPECT_EQ(statusOf(waiting->read()), 200);
  ASSERT_TRUE(uploading->send("56789"));
  EXPECT_EQ(statusOf(uploading->read()), 201);
  EXPECT_EQ(statusOf(other->roundTrip(httpRequest("GET", "/v1/info"))), 200);
}

// A connection closed for another is counted off once: on the same receiver, the count comes
// back to nothing when every connection has gone, and the bound works on as before.
TEST_F(HostSharesTest, AConnectionClosedForAnotherIsCountedOffOnce) {
  options_.maxConnections = 3;
  start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<TLSTestClient>> held;
    for (const auto* source : {"127.0.0.2", "127.0.0.2", "127.0.0.3"}) held.push_back(idleFrom(source));
    ASSERT_TRUE(countsReach(3, 0));
    held.push_back(idleFrom("127.0.0.4"));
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

// One host opening connections that never start TLS, as fast as it can, holds only its share
// of the handshakes: a device on another host sends all the while, and each of its requests is
// served.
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
  ASSERT_TRUE(waitUntil([&] { return opened > int(4 * options_.maxPendingHandshakesPerHost); }));
  for (int i = 0; i < 20; ++i) {
    const auto reply = infoFrom("127.0.0.3");
    ASSERT_TRUE(reply) << "request " << i;
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_GT(opened.load(), 20);
  flooding = false;
  flood.join();
}

// Handshakes under way are shared by the same rule, however silent they are: past its share a
// host's own oldest goes; past the bound of all, the host that holds the most gives its oldest
// to a newcomer that would still hold fewer, and a newcomer that would hold as much is refused.
TEST_F(HostSharesTest, HandshakesUnderWayAreSharedBetweenHosts) {
  options_.idleTimeout = 120s;
  options_.handshakeTimeout = 120s;
  options_.maxPendingHandshakes = 4;
  options_.maxPendingHandshakesPerHost = 2;
  start();
  auto& log = log_;
  const auto silentFrom = [&](const std::string& source) {
    auto peer = std::make_unique<RawPeer>(port_, source);
    EXPECT_TRUE(peer->connected()) << source;
    return peer;
  };
  std::vector<std::unique_ptr<RawPeer>> two;
  for (int i = 0; i < 5; ++i) two.push_back(silentFrom("127.0.0.2"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(two[i]->closedByPeer(10s)) << "past its share, its own oldest: " << i;
  auto three = silentFrom("127.0.0.3");
  auto four = silentFrom("127.0.0.4");
  ASSERT_TRUE(countsReach(4, 4));

  auto five = silentFrom("127.0.0.5");
  EXPECT_TRUE(two[3]->closedByPeer(10s)) << "the oldest of the host that holds the most";
  EXPECT_TRUE(countsReach(4, 4));
  EXPECT_FALSE(handshakesFrom("127.0.0.6")) << "each holds one, as many as the newcomer would";
  EXPECT_TRUE(countsReach(4, 4));
  for (auto* held : {two[4].get(), three.get(), four.get(), five.get()}) EXPECT_FALSE(held->closed());
  EXPECT_TRUE(log.contains("dropped a connection of 127.0.0.2 in its handshake for one of 127.0.0.2"))
      << "the burst's first";
  EXPECT_TRUE(log.contains("refused a connection from 127.0.0.6 before its handshake"));
}

// Stopping ends the connections still in their handshake with the others: it returns once every
// connection has ended, never by its time-out.
TEST_F(HostSharesTest, StoppingEndsConnectionsInTheirHandshake) {
  options_.idleTimeout = 120s;
  options_.handshakeTimeout = 120s;
  options_.stopTimeout = 120s;
  start();
  auto silent = silentFromHosts(4);
  ASSERT_TRUE(countsReach(4, 4));

  const auto stopping = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, options_.stopTimeout / 2) << "every connection ended";
  for (auto& peer : silent) EXPECT_TRUE(peer->closedByPeer());
}

// Peers holding handshakes open from many addresses, each reconnecting as soon as its connection
// ends, on a thread of their own until they are destroyed (two minutes at most). Churning ones
// send nothing and close after `pace`; trickling ones send a ClientHello a byte each `pace`.
class HandshakeFlood {
 public:
  enum class Mode { churn, trickle };
  HandshakeFlood(std::uint16_t port, const std::vector<std::string>& sources, int perSource, Mode mode,
                 std::chrono::milliseconds pace)
      : port_(port), mode_(mode), pace_(pace) {
    for (const auto& source : sources)
      for (int i = 0; i < perSource; ++i) peers_.push_back({source, nullptr, {}, 0});
    thread_ = std::thread([this] { run(); });
  }
  ~HandshakeFlood() {
    stop_ = true;
    thread_.join();
  }
  int connects() const { return connects_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Peer {
    std::string source;
    std::unique_ptr<RawPeer> raw;
    Clock::time_point since;
    std::size_t sent = 0;
  };
  void run() {
    // A TLS record of a ClientHello, its header and the first bytes of its body.
    static const std::string hello(std::string("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11) + std::string(32, '\x5a'));
    const auto deadline = Clock::now() + 120s;
    while (!stop_ && Clock::now() < deadline) {
      for (auto& peer : peers_) {
        const auto now = Clock::now();
        const bool due = now - peer.since >= pace_;
        if (!peer.raw || peer.raw->closed() || (mode_ == Mode::churn && due)) {
          peer.raw.reset();
          peer.raw = std::make_unique<RawPeer>(port_, peer.source);
          peer.since = now;
          peer.sent = 0;
          ++connects_;
        } else if (mode_ == Mode::trickle && due) {
          peer.raw->send(hello.substr(peer.sent++ % hello.size(), 1));
          peer.since = now;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  std::uint16_t port_;
  Mode mode_;
  std::chrono::milliseconds pace_;
  std::vector<Peer> peers_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> connects_ = 0;
  std::thread thread_;
};

// Handshakes that never stall: addresses that hold one each and reconnect at once, or trickle a
// ClientHello. However they behave, they hold only their shares of a bound wide enough for every
// address of a LAN, so a paired device's every request, each on a new connection, is served.
TEST_F(HostSharesTest, HandshakesThatChurnOrTrickleKeepNoPairedDeviceOut) {
  start();
  TestPeer paired;
  addKnown(paired);
  const auto sources = [](int count) {
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) all.push_back("127.0.1." + std::to_string(i + 1));
    return all;
  };
  const struct {
    const char* what;
    int hosts, perHost;
    HandshakeFlood::Mode mode;
    std::chrono::milliseconds pace;
  } floods[] = {
      {"64 hosts closing after 0.5 s", 64, 1, HandshakeFlood::Mode::churn, 500ms},
      {"64 hosts closing after 0.05 s", 64, 1, HandshakeFlood::Mode::churn, 50ms},
      {"8 hosts trickling 8 handshakes each", 8, 8, HandshakeFlood::Mode::trickle, 500ms},
  };
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.what);
    HandshakeFlood flooding(port_, sources(flood.hosts), flood.perHost, flood.mode, flood.pace);
    ASSERT_TRUE(waitUntil([&] { return server_->connectionCounts().handshaking >= std::size_t(flood.hosts); }));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(statusOf(pairedInfoFrom("127.0.0.3", paired)), 200) << "request " << i;
  }
}

// A token stolen from one device and shown on 128 connections from 16 addresses spends that
// device's share alone, its idlest connections going first: another paired device's requests, on
// new connections and on the one it keeps, are all served.
TEST_F(HostSharesTest, AStolenTokenSpendsOnlyItsDevicesShare) {
  options_.maxConnections = 64;
  options_.maxConnectionsPerHost = 8;
  start();
  TestPeer robbed, other;
  addKnown(robbed);
  addKnown(other);
  const auto kept = idleFrom("127.0.0.3", other.headers());
  std::string pipelined;
  for (int i = 0; i < 8; ++i) pipelined += httpRequest("GET", "/v1/info", robbed.headers());
  std::vector<std::unique_ptr<TLSTestClient>> stolen;
  for (int i = 0; i < 128; ++i) {
    try {
      stolen.push_back(connectFrom("127.0.3." + std::to_string(i % 16 + 1)));
      stolen.back()->send(pipelined);
    } catch (const std::runtime_error&) {
      // refused: the bound was full of others
    }
  }
  ASSERT_TRUE(waitUntil([&] { return server_->connectionCounts().open <= options_.maxConnectionsPerHost + 1; }))
      << server_->connectionCounts().open;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(statusOf(pairedInfoFrom("127.0.0.4", other)), 200) << "request " << i;
  EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info", other.headers()))), 200);
  EXPECT_LE(server_->connectionCounts().open, options_.maxConnections);
}

// Files of 10 bytes, each to be uploaded on a connection of its own.
std::vector<OfferItem> tenByteFiles(int count) {
  std::vector<OfferItem> files;
  for (int i = 0; i < count; ++i)
    files.push_back(OfferItem::makeFile("f" + std::to_string(i), "f.bin", 10, "application/octet-stream"));
  return files;
}

// A token stolen from one device, shown by uploads that trickle, one a connection: the device's
// share holds them, every connection counted until it has gone. Past the share each request
// that authenticates is answered, never reset, and its connection closes with no upload taken
// on it; the uploads within the share go on, and another paired device is served meanwhile.
TEST_F(HostSharesTest, AStolenTokensTricklingUploadsStayWithinItsDevicesShare) {
  options_.maxConnectionsPerHost = 4;
  start();
  TestPeer robbed, other;
  addKnown(robbed);
  addKnown(other);
  const auto files = tenByteFiles(8);
  const auto transfer = offer(robbed, files);
  ASSERT_TRUE(transfer);
  auto uploads = halfUploadsPastTheShare(*transfer, robbed, files, [](std::size_t) { return "127.0.0.2"; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(pairedInfoFrom("127.0.0.3", other)), 200) << "request " << i;
  finishUploads(uploads);
}

// An accepted offer's uploads belong to whoever offered it: coming from a crowd of addresses,
// one each, they count in the offerer's share, and past it each is answered and closes with no
// upload taken on it. The uploads within the share go on.
TEST_F(HostSharesTest, AnOffersUploadsFromManyAddressesCountAgainstWhoeverOfferedIt) {
  options_.maxConnectionsPerHost = 3;
  offers.setAutoAnswer(OfferDecision::accept);
  start();
  TestPeer stranger;
  const auto files = tenByteFiles(6);
  const auto transfer = offer(stranger, files);
  ASSERT_TRUE(transfer);
  auto uploads = halfUploadsPastTheShare(*transfer, stranger, files,
                                         [](std::size_t i) { return "127.0.4." + std::to_string(i + 1); });
  finishUploads(uploads);
}

// Hosts holding idle connections, played at a smaller bound: a paired device's new connections
// are served while hosts hold two each, the connection it keeps staying open, and still once the
// bound is full of hosts that hold one each, their idlest giving way: no number of hosts keeps it
// out.
TEST_F(HostSharesTest, HostsHoldingIdleConnectionsKeepNoPairedDeviceOut) {
  options_.maxConnections = 32;
  start();
  TestPeer paired;
  addKnown(paired);
  std::vector<std::unique_ptr<TLSTestClient>> idle;
  const auto sourceOf = [](int i) { return "127.0.2." + std::to_string(i + 1); };
  for (int i = 0; i < 32; ++i) idle.push_back(idleFrom(sourceOf(i / 2)));
  ASSERT_TRUE(countsReach(32, 0));

  const auto kept = idleFrom("127.0.0.3", paired.headers());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(statusOf(pairedInfoFrom("127.0.0.3", paired)), 200) << "a new connection of the paired device, " << i;
  EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info", paired.headers()))), 200);

  for (int i = 16; i < 96; ++i) idle.push_back(idleFrom(sourceOf(i)));
  EXPECT_TRUE(countsReach(32, 0));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(statusOf(pairedInfoFrom("127.0.0.3", paired)), 200) << "among hosts of one connection each, " << i;
}

// One host repeating a valid pairing start, as fast as it can on one connection, replaces only
// its own started pairings: another device's pairing, started before or during it, completes.
TEST_F(HostSharesTest, PairingStartsRepeatedByOneHostPushOutNoOtherDevice) {
  options_.pairingStartsPerHost = 1000;  // the share alone holds them here
  options_.pairingStartsPerNetwork = 1000;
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

// Hosts repeating valid pairing starts as fast as they can, each on a new connection once it
// is turned away. A device on another host pairs again and again meanwhile, and every one of its
// pairings is confirmed: a host may start only a few in a row, and the started pairings of a few
// hosts cannot fill the table.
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

// One machine taking addresses of its LAN's /64 fills the /64's ceiling: room is then made
// inside the /64, from the address that holds the most, for a neighbour that would hold fewer, so
// another machine of that LAN (a paired device above all) is served. Past its share, an
// address's own idlest goes.
TEST_F(IPv6HostTest, OneMachineFillingItsSlash64KeepsNoNeighbourOut) {
  options_.maxConnectionsPerHost = 4;
  options_.maxConnectionsPerNetwork = 8;
  start(0, "::");
  TestPeer paired;
  addKnown(paired);
  std::vector<std::unique_ptr<TLSTestClient>> flood;
  for (const auto& source : {a, a, a, a, b, b, b, b}) flood.push_back(idleFrom(source));
  ASSERT_TRUE(countsReach(8, 0));

  const auto kept = idleFrom(c, paired.headers());
  EXPECT_TRUE(flood.front()->closedByPeer()) << "the idlest of the largest address in the /64";
  // A connection closed for another counts until it has gone.
  ASSERT_TRUE(countsReach(8, 0));
  for (int i = 0; i < 5; ++i) {
    // The machine fills its /64 again: one address to its share, the other past it.
    flood.push_back(idleFrom(a));
    flood.push_back(idleFrom(b));
    ASSERT_TRUE(countsReach(9, 0));
    EXPECT_EQ(statusOf(pairedInfoFrom(d, paired)), 200) << "request " << i;
    ASSERT_TRUE(countsReach(8, 0));
  }
  EXPECT_EQ(statusOf(kept->roundTrip(httpRequest("GET", "/v1/info", paired.headers()))), 200);
  EXPECT_TRUE(handshakesFrom(elsewhere));
}

// One address's silent handshakes push out its own, never a neighbour's of its /64.
TEST_F(IPv6HostTest, OneAddressesSilentHandshakesPushNoNeighbourOut) {
  options_.idleTimeout = 120s;
  options_.handshakeTimeout = 120s;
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

// Addresses of one /64 holding a handshake each fill the handshakes' bound (a /64 has no ceiling
// of its own below it); the /64 holds the most, and a tie inside it gives way, one drawn by lot,
// so a neighbour of that /64 (a paired device) shakes hands and is served, however often the
// crowd comes back. Another /64 is let in as ever, the crowd's /64 making room.
TEST_F(IPv6HostTest, AddressesOfASlash64HoldingAHandshakeEachKeepNoNeighbourOut) {
  options_.idleTimeout = 120s;
  options_.handshakeTimeout = 120s;
  options_.maxPendingHandshakes = 3;
  start(0, "::");
  TestPeer paired;
  addKnown(paired);
  const std::vector<std::string> sources{a, b, c};
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (const auto& source : sources) silent.push_back(std::make_unique<RawPeer>(port_, source, "::1"));
  ASSERT_TRUE(countsReach(3, 3));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(statusOf(pairedInfoFrom(d, paired)), 200) << "request " << i;
    // One of the crowd gave way for it, and comes back.
    ASSERT_TRUE(waitUntil([&] { return std::any_of(silent.begin(), silent.end(), [](auto& peer) { return peer->closed(); }); }));
    for (std::size_t j = 0; j < silent.size(); ++j)
      if (silent[j]->closed()) silent[j] = std::make_unique<RawPeer>(port_, sources[j], "::1");
    ASSERT_TRUE(countsReach(3, 3));
  }
  EXPECT_TRUE(handshakesFrom(elsewhere));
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
