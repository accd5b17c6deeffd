// A running receiver on loopback takes one bad peer after another: slow, oversized, lying,
// garbled, half-finished and silent. After each the receiver must still answer "v1/info",
// Downloads must hold only whole files that were sent whole, the incoming folder only the
// folders of transfers that are still live, and every connection must have been let go.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PeerFixture.hpp"
#include "RawPeer.hpp"
#include "kit/Velto.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string bare400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The first flight of a real TLS client: its ClientHello record.
std::string clientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_connect(ssl);  // stops at once: it waits for the server's answer
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<std::size_t>(size));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class BadPeerTest : public PeerFixture {
 protected:
  struct Case {
    std::string name;
    std::function<void()> run;
  };

  void SetUp() override {
    PeerFixture::SetUp();
    // Short enough that every stalled peer is dropped within the test's time.
    options_.idleTimeout = 500ms;
    options_.closeTimeout = 200ms;
    options_.lingerTimeout = 500ms;
    ClipboardHooks clipboard;
    clipboard.isSharing = [](const KnownDevice&) { return true; };
    // Every representation is large: more of them than the sockets hold makes the answers
    // back up.
    clipboard.lazyRep = [](std::string, std::string, KnownDevice, Reply<std::optional<LazyRepSource>> reply) {
      reply(LazyRepSource::data(Bytes(4 << 20, 'r')));
    };
    hooks_.clipboard = clipboard;
    fs::create_directories(downloads());
    start();
    addKnown(peer, KnownPolicy::autoAccept);
    // Each event loop opens its own descriptors with its first connection; connections go to
    // the loops in turn, so a round of them over every loop comes before the count.
    for (int i = 0; i < 16; ++i) expectServing();
    descriptorsAtStart_ = openDescriptors();
  }

  // Runs the cases one after another on the same receiver, checking it after each.
  void runInTurn(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      c.run();
      expectServing();
      expectNothingLeftBehind();
    }
  }

  void expectServing() {
    auto client = connect();
    const auto reply = client->roundTrip(httpRequest("GET", "/v1/info", {{"Connection", "close"}}));
    ASSERT_TRUE(reply) << "v1/info does not answer";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->json().value("id", ""), identity_.id);
    EXPECT_TRUE(client->closedByPeer());
  }

  // Downloads holds exactly the files sent whole; the incoming folder only folders of live
  // transfers, with no part file once no upload runs; every connection has been closed.
  void expectNothingLeftBehind() {
    EXPECT_TRUE(waitUntil([this] { return downloadsAsSent(); })) << "Downloads holds a partial or stray file";
    EXPECT_TRUE(waitUntil([this] { return incomingHoldsOnlyLiveTransfers(); }))
        << "the incoming folder holds more than live transfers";
    EXPECT_TRUE(waitUntil([this] { return openDescriptors() <= descriptorsAtStart_; }))
        << openDescriptors() << " descriptors open, " << descriptorsAtStart_ << " at the start";
  }

  bool downloadsAsSent() const {
    std::map<std::string, std::string> found;
    for (const auto& name : namesIn(downloads())) found[name] = contentOf(downloads() / name);
    return found == sentWhole_;
  }

  bool incomingHoldsOnlyLiveTransfers() {
    for (const auto& name : namesIn(incoming()))
      if (!fs::is_directory(incoming() / name) || !server_->transfers().contains(name) ||
          !namesIn(incoming() / name).empty())
        return false;
    return true;
  }

  // Reads answers with these statuses, in order, and then the bare 400 and the close with
  // which the receiver ends a connection at the first bytes that do not parse.
  void expectAnswersThenRefusal(TLSTestClient& client, const std::vector<int>& statuses) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      const auto reply = client.read(5s);
      ASSERT_TRUE(reply) << i;
      ASSERT_EQ(reply->status, statuses[i]) << i;
    }
    const auto refusal = client.read(5s);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->head, bare400);
    EXPECT_TRUE(client.closedByPeer());
  }

  // Sends a request on a fresh TLS connection and expects nothing but the bare 400 and close.
  void expectRefusedUnparsed(const std::string& request) {
    auto client = connect();
    client->send(request);
    expectAnswersThenRefusal(*client, {});
  }

  // Sends a request on a fresh TLS connection and expects an error answer, then the close.
  void expectErrorAndClose(const std::string& request, int status, const std::string& code) {
    auto client = connect();
    client->send(request);
    const auto reply = client->read(5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->error(), code);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByPeer());
  }

  TestPeer peer;
  // The files that reached Downloads because they were sent whole, by name.
  std::map<std::string, std::string> sentWhole_;
  std::size_t descriptorsAtStart_ = 0;
};

TEST_F(BadPeerTest, MalformedSlowAndOversizedRequests) {
  const std::string info = httpRequest("GET", "/v1/info");
  runInTurn({
      {"a head that trickles in slower than the idle time allows",
       [&] {
         auto client = connect();
         client->send("GET /v1/info HTTP/1.1\r\n");
         bool dropped = false;
         for (int i = 0; i < 20 && !dropped; ++i) {
           std::this_thread::sleep_for(150ms);
           dropped = !client->send("X-Slow: " + std::to_string(i) + "\r\n") || client->closedByPeer(1ms);
         }
         EXPECT_TRUE(dropped || client->closedByPeer());
         EXPECT_EQ(client->pending(), "");
       }},
      {"a header line past the head limit",
       [&] { expectRefusedUnparsed(httpRequest("GET", "/v1/info", {{"X-Big", std::string(70'000, 'a')}})); }},
      {"a request target past the head limit",
       [&] { expectRefusedUnparsed(httpRequest("GET", "/v1/info?" + std::string(70'000, 'q'))); }},
      {"many small headers past the head limit",
       [&] {
         std::vector<std::pair<std::string, std::string>> headers;
         for (int i = 0; i < 5'000; ++i) headers.emplace_back("X-H" + std::to_string(i), "value");
         expectRefusedUnparsed(httpRequest("GET", "/v1/info", headers));
       }},
      {"a body past the limit of bodies that nobody reads",
       [&] { expectErrorAndClose(httpRequest("GET", "/v1/info", {}, std::string(65'537, 'b')), 400, "bad_request"); }},
      {"a chunked body past the limit of bodies that nobody reads",
       [&] {
         std::string chunks;
         for (int i = 0; i < 20; ++i) chunks += "1000\r\n" + std::string(0x1000, 'c') + "\r\n";
         expectErrorAndClose(httpRequest("GET", "/v1/info", {{"Transfer-Encoding", "chunked"}}, chunks + "0\r\n\r\n"),
                             400, "bad_request");
       }},
      {"an offer announced past the JSON limit",
       [&] {
         expectErrorAndClose(httpRequest("POST", "/v1/transfers", peer.headers(), "", Velto::maxJSONBody + 1), 413,
                             "too_large");
       }},
      {"a chunked offer that grows past the JSON limit",
       [&] {
         const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
         std::string chunks;
         for (int i = 0; i < 17; ++i) chunks += chunk;
         expectErrorAndClose(
             httpRequest("POST", "/v1/transfers", {{"Transfer-Encoding", "chunked"}}, chunks + "0\r\n\r\n"), 413,
             "too_large");
       }},
      {"a clipboard item announced past its limit",
       [&] {
         expectErrorAndClose(httpRequest("POST", "/v1/clipboard", peer.headers(), "", Velto::maxClipboardBody + 1), 413,
                             "too_large");
       }},
      {"a body shorter than its Content-Length, then silence",
       [&] { expectErrorAndClose(httpRequest("GET", "/v1/info", {{"Content-Length", "10"}}, "12345"), 400, "bad_request"); }},
      {"a body shorter than its Content-Length, then the peer leaves",
       [&] {
         auto client = connect();
         client->send(httpRequest("POST", "/v1/unpair", {{"Content-Length", "1000"}}, "12345"));
         client->close(true);
       }},
      {"a body longer than its Content-Length",
       [&] {
         auto client = connect();
         client->send(httpRequest("GET", "/v1/info", {{"Content-Length", "5"}}, "hello") + "world\r\n\r\n");
         expectAnswersThenRefusal(*client, {200});
       }},
      {"Content-Length that is not a length",
       [&] {
         for (const std::string value : {"abc", "-1", "1 2", "+5", "99999999999999999999999"})
           expectRefusedUnparsed(httpRequest("POST", "/v1/unpair", {{"Content-Length", value}}, "hello"));
       }},
      {"two different Content-Lengths", [&] {
         expectRefusedUnparsed(httpRequest("POST", "/v1/unpair", {{"Content-Length", "5"}, {"Content-Length", "6"}}, "hello!"));
       }},
      {"Content-Length beside chunked framing", [&] {
         expectRefusedUnparsed(httpRequest("POST", "/v1/unpair", {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
                                           "5\r\nhello\r\n0\r\n\r\n"));
       }},
      {"chunk sizes that are not sizes",
       [&] {
         // The head is sound, so the request is answered; its body cannot be read.
         for (const std::string chunks : {"zz\r\nhello\r\n0\r\n\r\n", "fffffffffffffffffffff\r\nhello\r\n0\r\n\r\n",
                                          "-5\r\nhello\r\n0\r\n\r\n"})
           expectErrorAndClose(httpRequest("GET", "/v1/info", {{"Transfer-Encoding", "chunked"}}, chunks), 400,
                               "bad_request");
       }},
      {"a chunked body that stops in the middle of a chunk",
       [&] {
         expectErrorAndClose(httpRequest("GET", "/v1/info", {{"Transfer-Encoding", "chunked"}}, "100\r\nonly a little"), 400,
                             "bad_request");
       }},
      {"pipelined requests, then garbage",
       [&] {
         auto client = connect();
         std::string burst;
         for (int i = 0; i < 50; ++i) burst += info;
         client->send(burst + "\x16\x03\x01 NOT HTTP\r\n\r\n" + info);
         expectAnswersThenRefusal(*client, std::vector<int>(50, 200));
       }},
      {"pipelined requests after one that closes the connection",
       [&] {
         auto client = connect();
         client->send(info + httpRequest("GET", "/v1/info", {{"Connection", "close"}}) + info + "garbage\r\n\r\n");
         EXPECT_TRUE(client->read(5s));
         const auto closing = client->read(5s);
         ASSERT_TRUE(closing);
         EXPECT_EQ(closing->header("Connection"), "close");
         EXPECT_TRUE(client->closedByPeer());
       }},
      {"requests from a peer that never reads the answers",
       [&] {
         auto client = connect();
         std::string burst;
         const int asked = 40;
         for (int i = 0; i < asked; ++i) burst += httpRequest("GET", "/v1/clipboard/item/large", peer.headers());
         client->send(burst);
         // The answers back up until the receiver's writes stall, and it lets the peer go.
         std::this_thread::sleep_for(1500ms);
         int answers = 0;
         while (client->read(2s)) ++answers;
         EXPECT_LT(answers, asked);
         EXPECT_TRUE(client->closedByPeer());
       }},
      {"binary garbage in place of a request", [&] { expectRefusedUnparsed(std::string("\x00\xff\x01\r\n\r\n", 7)); }},
      {"a header name that holds a space",
       [&] { expectRefusedUnparsed(httpRequest("GET", "/v1/info", {{"Bad Header", "1"}})); }},
  });
}

TEST_F(BadPeerTest, HalfHandshakesAndSilentConnections) {
  const std::string hello = clientHello();
  ASSERT_GT(hello.size(), 100u);
  runInTurn({
      {"half a ClientHello, then silence",
       [&] {
         RawPeer raw(port_);
         ASSERT_TRUE(raw.connected());
         raw.send(hello.substr(0, hello.size() / 2));
         EXPECT_TRUE(raw.closedByPeer());
       }},
      {"a whole ClientHello, then silence after the receiver's answer",
       [&] {
         RawPeer raw(port_);
         ASSERT_TRUE(raw.connected());
         raw.send(hello);
         EXPECT_TRUE(raw.closedByPeer());
         EXPECT_FALSE(raw.received().empty());  // the receiver did answer the hello
       }},
      {"a ClientHello, then the peer resets the connection",
       [&] {
         RawPeer raw(port_);
         ASSERT_TRUE(raw.connected());
         raw.send(hello);
         std::this_thread::sleep_for(50ms);
         raw.abort();
       }},
      {"bytes that are not TLS",
       [&] {
         RawPeer raw(port_);
         ASSERT_TRUE(raw.connected());
         raw.send("GET /v1/info HTTP/1.1\r\nHost: peer\r\n\r\n");
         EXPECT_TRUE(raw.closedByPeer());
       }},
      {"a finished handshake and then not a byte",
       [&] {
         auto client = connect();
         EXPECT_TRUE(client->closedByPeer());
       }},
      {"200 connections at once from one host that never send a byte",
       [&] {
         std::vector<std::unique_ptr<RawPeer>> silent;
         for (int i = 0; i < 200; ++i) {
           silent.push_back(std::make_unique<RawPeer>(port_, "127.0.0.2"));
           ASSERT_TRUE(silent.back()->connected()) << i;
         }
         // They hold no other host up while they wait.
         expectServing();
         // Connections past the listen backlog are taken only when the kernel retries them,
         // a second or more later.
         for (auto& raw : silent) EXPECT_TRUE(raw->closedByPeer(15s));
       }},
  });
}

// A flood of connections from one host that never finish their handshake, against a small
// cap and an idle time-out long enough to play no part.
class HandshakeFloodTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    options_.idleTimeout = 120s;
    options_.maxPendingHandshakes = 8;
    // What is dropped is the host's own oldest handshakes, not its newest connections.
    options_.maxConnectionsPerHost = 64;
    start();
  }
};

TEST_F(HandshakeFloodTest, ConnectionsPastTheCapOfUnfinishedHandshakesAreDroppedOldestFirst) {
  const std::size_t flood = 40, cap = 8;
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (std::size_t i = 0; i < flood; ++i) {
    silent.push_back(std::make_unique<RawPeer>(port_));
    ASSERT_TRUE(silent.back()->connected()) << i;
  }
  for (std::size_t i = 0; i < flood - cap; ++i) EXPECT_TRUE(silent[i]->closedByPeer(10s)) << i;
  // A peer that finishes its handshake is served; the newest silent ones still wait.
  auto client = connect();
  const auto reply = client->roundTrip(httpRequest("GET", "/v1/info"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(silent.back()->closedByPeer(200ms));
}

TEST_F(BadPeerTest, UploadsThatBreakOff) {
  const std::size_t size = 300'000;
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 % 251);
  const std::vector<OfferItem> items{OfferItem::makeFile("f1", "one.bin", size, ""),
                                     OfferItem::makeFile("f2", "two.bin", size, "")};
  const auto id = offer(peer, items);
  ASSERT_TRUE(id);
  ASSERT_TRUE(waitUntil([&] { return server_->transfers().contains(*id); }));
  const std::string target = "/v1/transfers/" + *id + "/files/f1";
  const auto put = [&](const Headers& extra, std::string_view body, std::optional<std::int64_t> length) {
    Headers headers = peer.headers();
    headers.insert(headers.end(), extra.begin(), extra.end());
    return httpRequest("PUT", target, headers, body, length);
  };
  // Sends the head and half the body, and waits until the receiver has taken the upload in: it
  // made the part file. A loaded machine may look only once the receiver has answered the
  // silence after it (the part file goes with the answer): then the half is sent again. An
  // upload refused at once is never taken in.
  const auto halfTakenIn = [&]() -> std::unique_ptr<TLSTestClient> {
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto client = connect();
      client->send(put({}, content.substr(0, size / 2), static_cast<std::int64_t>(size)));
      const auto answered = [&] { return client->closedByPeer(0ms) || !client->pending().empty(); };
      EXPECT_TRUE(waitUntil([&] { return uploadBegan(*id) || answered(); }));
      if (uploadBegan(*id) && !answered()) return client;
      EXPECT_TRUE(waitUntil([&] { return mayUploadAgain(*id, "f1"); }));
    }
    ADD_FAILURE() << "the receiver took in no half upload";
    return nullptr;
  };
  // The file may be sent again.
  const auto stillPending = [&] { EXPECT_TRUE(waitUntil([&] { return mayUploadAgain(*id, "f1"); })); };

  runInTurn({
      {"an upload that stops halfway and falls silent",
       [&] {
         auto client = halfTakenIn();
         ASSERT_TRUE(client);
         const auto reply = client->read(5s);
         ASSERT_TRUE(reply);
         EXPECT_EQ(reply->error(), "length_mismatch");
         EXPECT_TRUE(client->closedByPeer());
         stillPending();
       }},
      {"an upload that stops halfway, then the peer resets the connection",
       [&] {
         auto client = halfTakenIn();
         ASSERT_TRUE(client);
         client->close(true);
         stillPending();
       }},
      {"an upload that stops halfway, then the peer closes cleanly",
       [&] {
         auto client = halfTakenIn();
         ASSERT_TRUE(client);
         client->close(false);
         stillPending();
       }},
      {"an upload that announces another length than the file's",
       [&] {
         expectErrorAndClose(put({}, content.substr(1), size - 1), 400, "length_mismatch");
         expectErrorAndClose(put({}, content + "x", size + 1), 400, "length_mismatch");
         stillPending();
       }},
      {"a chunked upload",
       [&] {
         expectErrorAndClose(put({{"Transfer-Encoding", "chunked"}}, "10\r\n" + content.substr(0, 16) + "\r\n0\r\n\r\n",
                                 std::nullopt),
                             400, "length_mismatch");
         expectRefusedUnparsed(put({{"Content-Length", std::to_string(size)}, {"Transfer-Encoding", "chunked"}},
                                   "10\r\n" + content.substr(0, 16) + "\r\n0\r\n\r\n", std::nullopt));
         stillPending();
       }},
      {"an upload followed by more bytes than it announced",
       [&] {
         auto client = connect();
         client->send(put({}, content, static_cast<std::int64_t>(size)) + content.substr(0, 1000));
         sentWhole_["one.bin"] = content;
         expectAnswersThenRefusal(*client, {201});
       }},
      {"the last file after all",
       [&] {
         const auto reply = upload(peer, *id, "f2", content);
         ASSERT_TRUE(reply);
         EXPECT_EQ(reply->status, 201);
         sentWhole_["two.bin"] = content;
         EXPECT_TRUE(waitUntil([&] { return !server_->transfers().contains(*id); }));
       }},
  });
}

}  // namespace
}  // namespace velto::testing
