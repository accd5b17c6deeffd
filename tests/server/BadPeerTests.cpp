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
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ServerFixture.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string bare400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A plain TCP connection to the receiver that sends exactly the bytes it is given: for peers
// that never get as far as TLS, or stop in the middle of it.
class RawPeer {
 public:
  explicit RawPeer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  // Reads what the receiver sends until it closes: true when it closed within the time.
  bool closedByPeer(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Drops the connection with a reset, as a peer that crashes or loses the network does.
  void abort() {
    linger option{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd_);
    fd_ = -1;
  }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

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

// Polls until the condition holds or the time is up; returns whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BadPeerTest : public ServerFixture {
 protected:
  struct Case {
    std::string name;
    std::function<void()> run;
  };

  void SetUp() override {
    // Short enough that every stalled peer is dropped within the test's time.
    options_.idleTimeout = 500ms;
    options_.closeTimeout = 200ms;
    options_.decisionTimeout = 2s;
    fs::create_directories(downloads());
    hooks_.saveFile = ReceiverHooks::saveInto(downloads());
    start();
    descriptorsAtStart_ = openDescriptors();
  }

  fs::path downloads() const { return folder_.path() / "Downloads"; }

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
    EXPECT_TRUE(eventually([this] { return downloadsAsSent(); })) << "Downloads holds a partial or stray file";
    EXPECT_TRUE(eventually([this] { return incomingHoldsOnlyLiveTransfers(); }))
        << "the incoming folder holds more than live transfers";
    EXPECT_TRUE(eventually([this] { return openDescriptors() <= descriptorsAtStart_; }))
        << openDescriptors() << " descriptors open, " << descriptorsAtStart_ << " at the start";
  }

  bool downloadsAsSent() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(downloads())) found[entry.path().filename()] = readFile(entry.path());
    return found == sentWhole_;
  }

  bool incomingHoldsOnlyLiveTransfers() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(incoming(), error)) {
      if (!entry.is_directory() || !server_->transfers().get(entry.path().filename())) return false;
      if (!fs::is_empty(entry.path())) return false;
    }
    return !error;
  }

  // Sends a request on a fresh TLS connection and expects the receiver's bare 400 and close.
  void expectRefusedUnparsed(const std::string& request) {
    auto client = connect();
    client->send(request);
    const auto reply = client->read(5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->head, bare400);
    EXPECT_TRUE(client->closedByPeer());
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
         const auto first = client->read(5s);
         ASSERT_TRUE(first);
         EXPECT_EQ(first->status, 200);
         const auto second = client->read(5s);
         ASSERT_TRUE(second);
         EXPECT_EQ(second->head, bare400);
         EXPECT_TRUE(client->closedByPeer());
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
         for (int i = 0; i < 50; ++i) {
           const auto reply = client->read(5s);
           ASSERT_TRUE(reply) << i;
           ASSERT_EQ(reply->status, 200) << i;
         }
         const auto refusal = client->read(5s);
         ASSERT_TRUE(refusal);
         EXPECT_EQ(refusal->head, bare400);
         EXPECT_TRUE(client->closedByPeer());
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
      {"binary garbage in place of a request", [&] { expectRefusedUnparsed(std::string("\x00\xff\x01\r\n\r\n", 7)); }},
  });
}

TEST_F(BadPeerTest, HalfHandshakesAndSilentConnections) {
  const std::string hello = clientHello();
  ASSERT_GT(hello.size(), 100u);
  runInTurn({
      {"half a ClientHello, then silence",
       [&] {
         RawPeer peer(port_);
         ASSERT_TRUE(peer.connected());
         peer.send(hello.substr(0, hello.size() / 2));
         EXPECT_TRUE(peer.closedByPeer());
       }},
      {"a whole ClientHello, then silence after the receiver's answer",
       [&] {
         RawPeer peer(port_);
         ASSERT_TRUE(peer.connected());
         peer.send(hello);
         EXPECT_TRUE(peer.closedByPeer());
         EXPECT_FALSE(peer.received().empty());  // the receiver did answer the hello
       }},
      {"a ClientHello, then the peer resets the connection",
       [&] {
         RawPeer peer(port_);
         ASSERT_TRUE(peer.connected());
         peer.send(hello);
         std::this_thread::sleep_for(50ms);
         peer.abort();
       }},
      {"bytes that are not TLS",
       [&] {
         RawPeer peer(port_);
         ASSERT_TRUE(peer.connected());
         peer.send("GET /v1/info HTTP/1.1\r\nHost: peer\r\n\r\n");
         EXPECT_TRUE(peer.closedByPeer());
       }},
      {"a finished handshake and then not a byte",
       [&] {
         auto client = connect();
         EXPECT_TRUE(client->closedByPeer());
       }},
      {"200 connections at once that never send a byte",
       [&] {
         std::vector<std::unique_ptr<RawPeer>> peers;
         for (int i = 0; i < 200; ++i) {
           peers.push_back(std::make_unique<RawPeer>(port_));
           ASSERT_TRUE(peers.back()->connected()) << i;
         }
         // They hold no one up while they wait.
         expectServing();
         // Connections past the listen backlog are taken only when the kernel retries them,
         // a second or more later.
         for (auto& peer : peers) EXPECT_TRUE(peer->closedByPeer(15s));
       }},
  });
}

}  // namespace
}  // namespace velto::testing
