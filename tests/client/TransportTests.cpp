// What every request shares: its headers, the pin, the limits on replies, time-outs,
// cancellation and the mapping of transport failures, against a scripted TLS peer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "ClientFixture.hpp"
#include "ScriptedPeer.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
using E = VeltoClientError;

// A reply that info() accepts. Its id is not the peer's own and that does not matter: the
// certificate has already shown who answers.
constexpr const char* infoBody = R"({"v":2,"id":"x","name":"Peer","platform":"macos","receiving":true})";

std::vector<std::string> headerNames(const SeenRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

// The device's own headers in their order, and besides them only what HTTP itself needs.
void expectOnlyTheseHeaders(const SeenRequest& request, const std::vector<std::string>& own) {
  // Matched by exact spelling, so one of these names in other letters would count as the device's
  // own. What is left must equal `own` in order and number, so a repeated or added header fails.
  static const std::set<std::string> transport{"Host", "Accept", "Content-Length", "User-Agent"};
  std::vector<std::string> seenOwn;
  for (const auto& name : headerNames(request)) {
    if (transport.count(name)) continue;
    seenOwn.push_back(name);
  }
  EXPECT_EQ(seenOwn, own) << request.method << " " << request.target;
}

class TransportTest : public ClientFixture {
 protected:
  // Takes the expected id apart from the peer, so that a test can pin another certificate than the
  // one presented.
  Outcome<InfoResponse> info(const ScriptedPeer& peer, std::string expectedID) {
    return run([&, expectedID] { return client.info(peer.address(), expectedID); });
  }
};

TEST_F(TransportTest, RequestsCarryThisDevicesHeadersAndNothingElse) {
  ScriptedPeer peer([](PeerConnection& connection) {
    const auto& request = connection.request();
    // Each call needs a reply that it accepts, or the ASSERT_TRUE lines below end the test before
    // the headers are looked at.
    if (request.target == "/v1/info") connection.reply(200, infoBody);
    else if (request.target == "/v2/pair/start") connection.reply(200, R"({"session":"s","nonce":"n"})");
    else connection.reply(204, "");
  });
  VeltoClient named(main.runtime, LocalPeer{identity.id, "Zoë's Laptop 2/3", DevicePlatform::macos});
  ASSERT_TRUE(run([&] { return named.info(peer.address(), peer.id()); }).value);
  ASSERT_TRUE(run([&] { return named.pairStart(peer.address(), peer.id(), identity); }).value);
  ASSERT_TRUE(run([&] { return named.unpair(peer.address(), peer.id(), "peer-token"); }).value);
  VeltoClient unnamed(main.runtime, LocalPeer{identity.id, "", DevicePlatform::macos});
  ASSERT_TRUE(run([&] { return unnamed.info(peer.address(), peer.id()); }).value);

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 4u);
  const auto& [get, start, unpair, anonymous] = std::tie(requests[0], requests[1], requests[2], requests[3]);
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/v1/info");
  expectOnlyTheseHeaders(get, {"X-Velto-Id", "X-Velto-Name", "X-Velto-Platform"});
  EXPECT_EQ(get.header("X-Velto-Id"), identity.id);
  // The ë is two bytes in UTF-8, so it becomes %C3%AB; the apostrophe, space and slash become %27,
  // %20 and %2F.
  EXPECT_EQ(get.header("X-Velto-Name"), "Zo%C3%AB%27s%20Laptop%202%2F3");
  EXPECT_EQ(get.header("X-Velto-Platform"), "macos");
  EXPECT_EQ(get.header("Host"), "127.0.0.1:" + std::to_string(peer.address().port));

  EXPECT_EQ(start.method, "POST");
  expectOnlyTheseHeaders(start, {"X-Velto-Id", "X-Velto-Name", "X-Velto-Platform", "Content-Type"});
  EXPECT_EQ(start.header("Content-Type"), "application/json");
  EXPECT_EQ(start.header("Content-Length"), std::to_string(start.body.size()));

  EXPECT_EQ(unpair.method, "POST");
  EXPECT_EQ(unpair.target, "/v1/unpair");
  expectOnlyTheseHeaders(unpair, {"X-Velto-Id", "X-Velto-Name", "X-Velto-Platform", "Authorization"});
  EXPECT_EQ(unpair.header("Authorization"), "Bearer peer-token");
  EXPECT_EQ(unpair.body, "");

  // header() gives no value for a missing header, so this holds only if the header was sent with
  // an empty value.
  EXPECT_EQ(anonymous.header("X-Velto-Name"), "");
  expectOnlyTheseHeaders(anonymous, {"X-Velto-Id", "X-Velto-Name", "X-Velto-Platform"});
}

TEST_F(TransportTest, ThePinAloneDecidesWhoGetsTheRequest) {
  ScriptedPeer peer([](PeerConnection& connection) { connection.reply(200, infoBody); });
  // An id in capitals is the same id.
  std::string upper = peer.id();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(info(peer, upper).value);
  EXPECT_EQ(peer.requests().size(), 1u);

  // The id of a certificate that differs by one byte: the handshake ends before any request.
  auto other = peer.certificate().der;
  // One flipped bit gives another hash, so the pin is a well-formed id that the presented
  // certificate does not have.
  other[other.size() / 2] ^= 0x01;
  const auto pinned = info(peer, VeltoCrypto::sha256Hex(other));
  EXPECT_TRUE(pinned.failedWith(E(E::pinMismatch)));
  EXPECT_EQ(pinned.error->description(), "This device's identity didn't match. Nothing was sent.");
  // Both counts still stem from the call with the capital id: the client broke off before the
  // peer's handshake was complete.
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.handshakes(), 1);

  // A token that could change the request never leaves either.
  const auto injected = run([&] { return client.unpair(peer.address(), peer.id(), "a\r\nX-Other: 1"); });
  // The line break would start a second header; the call fails as unauthorized instead, and the
  // peer's count stays at 1.
  EXPECT_TRUE(injected.failedWith(E(E::unauthorized)));
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(TransportTest, NoProxyWhateverTheEnvironmentSays) {
  ScriptedPeer peer([](PeerConnection& connection) { connection.reply(200, infoBody); });
  // These variables point to port 9, away from the peer, so a client that obeyed one of them would
  // not reach it.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, "http://127.0.0.1:9", 1);
  ::setenv("no_proxy", "", 1);
  const auto outcome = info(peer, peer.id());
  // Cleared before the result is checked, so that later tests in the process don't inherit them.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"}) ::unsetenv(name);
  EXPECT_TRUE(outcome.value);
}

TEST_F(TransportTest, RepliesThatBreakTheRulesAreUnexpected) {
  struct Row {
    const char* what;
    std::function<void(PeerConnection&)> answer;
    VeltoClientError expected;
  };
  // 1 MiB is 1,048,576 bytes; this is one more, the smallest body over the limit.
  const std::string overLimit(1'048'577, ' ');
  const Row rows[] = {
      {"bytes that are not HTTP", [](PeerConnection& c) { c.send("SSH-2.0-OpenSSH_9.2\r\n"); }, E(E::invalidResponse)},
      {"a declared body over 1 MiB",
       [](PeerConnection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n{"); },
       E(E::invalidResponse)},
      {"a body over 1 MiB without a declared length",
       [&](PeerConnection& c) { c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") && c.send(overLimit); },
       E(E::invalidResponse)},
      {"an endless body",
       [](PeerConnection& c) {
         c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         // Chunk sizes are hexadecimal: 4000 is 16,384 bytes, so 64 chunks make 1 MiB exactly and
         // the 65th passes it.
         const std::string chunk = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
         // Ends only when a write fails: the client must break off by itself, as it would never
         // see an end of the body.
         while (c.send(chunk)) {
         }
       },
       E(E::invalidResponse)},
      {"a body shorter than declared",
       [](PeerConnection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"v\":2"); },
       E::makeTransport("The connection to the device was lost")},
      {"no answer at all", [](PeerConnection&) {}, E::makeTransport("The connection to the device was lost")},
      {"a body that is not the expected one", [](PeerConnection& c) { c.reply(200, R"({"v":"two"})"); },
       E(E::invalidResponse)},
  };
  for (const auto& row : rows) {
    ScriptedPeer peer(row.answer);
    const auto outcome = info(peer, peer.id());
    EXPECT_TRUE(outcome.failedWith(row.expected)) << row.what << ": "
                                                  << (outcome.error ? outcome.error->description() : "no error");
  }

  // A body without a declared length that ends with the connection is a whole reply.
  ScriptedPeer untold([](PeerConnection& c) { c.send(std::string("HTTP/1.1 200 OK\r\n\r\n") + infoBody); });
  // The cut body above ended in the same way but had declared 100 bytes. Here the end of the TLS
  // connection is the end of the body.
  EXPECT_TRUE(info(untold, untold.id()).value);
}

TEST_F(TransportTest, ARequestThatHearsNothingForItsIdleTimeTimesOut) {
  ClientTimeouts timeouts;
  // Far below the 30 s that waitForClose() waits, so the client gives up first, and its closing
  // frees the script.
  timeouts.request = 1s;
  VeltoClient impatient(main.runtime, client.me(), timeouts);
  const std::pair<const char*, std::function<void(PeerConnection&)>> stalls[] = {
      {"before the head", [](PeerConnection& c) { c.waitForClose(); }},
      {"in the body", [](PeerConnection& c) {
         // One byte of 1000 after a whole head: the idle time also counts once the reply has
         // begun.
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{");
         c.waitForClose();
       }}};
  for (const auto& [where, stall] : stalls) {
    ScriptedPeer peer(stall);
    const auto outcome = run([&] { return impatient.info(peer.address(), peer.id()); });
    EXPECT_TRUE(outcome.failedWith(E(E::timedOut))) << where;
  }
}

TEST_F(TransportTest, CancellingEndsTheRequestInFlight) {
  // Declared before the peer, so it is destroyed after it: the peer's destructor joins the
  // script's thread, which writes here.
  std::atomic<bool> closed{false};
  ScriptedPeer peer([&closed](PeerConnection& c) { closed = c.waitForClose(); });
  auto running = start([&] { return client.info(peer.address(), peer.id()); });
  // The peer has the request and holds back its answer, so the cancellation comes while the client
  // waits.
  ASSERT_TRUE(main.runUntil([&] { return !peer.requests().empty(); }));
  running.task.cancel();
  const auto outcome = finish(running);
  EXPECT_TRUE(outcome.failedWith(E(E::cancelled)));
  // The connection is gone by the time the operation has ended.
  EXPECT_TRUE(main.runUntil([&] { return closed.load(); }, std::chrono::seconds(5)));
}

TEST_F(TransportTest, AnUnreachablePeerFailsAsOne) {
  // Two ways to fail before TLS begins: a port where nothing is expected to listen, and below it a
  // host name that cannot be resolved. Both give the same text, so a caller need not tell them
  // apart.
  const auto refused = run([&] { return client.info(HostPort{"127.0.0.1", 1}, std::string(64, 'a')); });
  EXPECT_TRUE(refused.failedWith(E::makeTransport("Couldn't connect to the device")));
  const auto malformed = run([&] { return client.info(HostPort{"no such host!", 1}, std::string(64, 'a')); });
  EXPECT_TRUE(malformed.failedWith(E::makeTransport("Couldn't connect to the device")));
}

}  // namespace
}  // namespace velto::testing
