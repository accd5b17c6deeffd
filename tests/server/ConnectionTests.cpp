#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <mutex>
#include <thread>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ListenerFixture.hpp"
#include "TempFolder.hpp"
#include "https/ConnectionError.hpp"
#include "https/RequestBodies.hpp"
#include "server/DecisionWait.hpp"
#include "server/ReceiverResponses.hpp"

namespace velto::testing {
namespace {

struct Log {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    return lines;
  }
};

asio::awaitable<void> sleepFor(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

class ConnectionTest : public ListenerFixture {
 protected:
  // Routes by path: "/json", "/empty", "/error", "/close" (no keep-alive), "/file?<size>",
  // "/slow" (after-write action that takes a while), "/body" (reads the whole body), "/held"
  // (reads the whole body once the test lets it), "/drain" (throws the body away, as the
  // receiver does with bodies no route reads), "/decide" (waits for a decision).
  void SetUp() override {
    listen([this](RequestContext& context, Inbound& inbound) -> asio::awaitable<RouteOutcome> {
      const auto path = context.path();
      log_.add("handle " + path);
      if (path == "/json") co_return RouteOutcome{ReceiverResponses::json(200, ErrorResponse{"ok"}), true, {}};
      if (path == "/empty") co_return RouteOutcome{HTTPResponse::empty(204), true, {}};
      if (path == "/error") co_return ReceiverResponses::errorOutcome("too_large", true);
      if (path == "/close") co_return RouteOutcome{HTTPResponse::empty(201), false, {}};
      if (path == "/file") {
        const auto size = std::stoll(context.head.target.substr(context.head.target.find('?') + 1));
        co_return RouteOutcome{HTTPResponse::fileContents(folder_.path() / "file", size), true, {}};
      }
      if (path == "/slow")
        co_return RouteOutcome{HTTPResponse::empty(204), true, [this](bool written) -> asio::awaitable<void> {
                                 co_await sleepFor(std::chrono::milliseconds(100));
                                 log_.add(std::string("after /slow ") + (written ? "written" : "failed"));
                               }};
      if (path == "/decide") {
        std::function<void(Reply<int>)> ask = [this](Reply<int> reply) {
          reply.onCancel([this, reply] {
            log_.add("withdrawn");
            reply(0);
          });
          std::lock_guard guard(replyLock_);
          reply_ = reply;
        };
        const auto waited = co_await waitForDecision<int>(context, std::chrono::seconds(60), std::move(ask));
        log_.add(waited.end == WaitEnd::decided ? "decided " + std::to_string(*waited.decision)
                                                : waited.end == WaitEnd::disconnected ? "disconnected" : "timed out");
        if (waited.end != WaitEnd::decided) co_return ReceiverResponses::errorOutcome("timeout", false);
        co_return RouteOutcome{HTTPResponse::empty(204), true, {}};
      }
      if (path == "/drain") {
        const bool drained = co_await drain(inbound, 65'536);
        co_return drained ? RouteOutcome{HTTPResponse::empty(204), true, {}}
                          : ReceiverResponses::errorOutcome("bad_request", false);
      }
      if (path == "/held") {
        const auto loop = co_await asio::this_coro::executor;
        {
          std::lock_guard guard(heldLock_);
          heldLoop_ = loop;
        }
        while (!released_) co_await sleepFor(std::chrono::milliseconds(5));
      }
      if (path == "/body" || path == "/held") {
        std::string body;
        while (true) {
          auto part = co_await inbound.next();
          if (part.kind == InboundPart::Kind::body) body.append(part.body.begin(), part.body.end());
          if (part.kind == InboundPart::Kind::end) break;
          if (part.kind == InboundPart::Kind::failed || part.kind == InboundPart::Kind::ended) {
            log_.add("body failed: " + part.error.message());
            co_return ReceiverResponses::errorOutcome("bad_request", false);
          }
        }
        co_return RouteOutcome{HTTPResponse::data(bytesOf(body)), true, {}};
      }
      co_return ReceiverResponses::errorOutcome("not_found", true);
    });
  }

  void writeFile(std::size_t size) {
    std::ofstream out(folder_.path() / "file", std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
  }

  // Waits until the route has asked, then answers.
  bool answer(int value) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard guard(replyLock_);
        if (reply_) {
          (*reply_)(value);
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Lets the loop that serves "/held" run what was ready on it, a round at a time, several
  // rounds over: a reader that would take bytes ahead of its turn has taken some by then,
  // however late the loop's thread gets a processor.
  void letHeldLoopRun() {
    asio::any_io_executor loop;
    {
      std::lock_guard guard(heldLock_);
      loop = heldLoop_;
    }
    ASSERT_TRUE(loop);
    for (int round = 0; round < 10; ++round) {
      std::promise<void> ran;
      asio::post(loop, [&ran] { ran.set_value(); });
      ran.get_future().wait();
    }
  }

  bool waitForLog(std::size_t lines) {
    for (int i = 0; i < 500 && log_.all().size() < lines; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return log_.all().size() >= lines;
  }

  Log log_;
  std::atomic<bool> released_ = false;
  TempFolder folder_;
  std::mutex replyLock_;
  std::optional<Reply<int>> reply_;
  std::mutex heldLock_;
  asio::any_io_executor heldLoop_;
};

TEST_F(ConnectionTest, ResponsesCarryExactlyTheirThreeHeaders) {
  auto client = connect();
  auto json = client->roundTrip(httpRequest("GET", "/json"));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->head,
            "HTTP/1.1 200 OK\r\nContent-Length: 14\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(json->body, R"({"error":"ok"})");

  auto empty = client->roundTrip(httpRequest("GET", "/empty"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->head, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");

  auto error = client->roundTrip(httpRequest("GET", "/error"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->head,
            "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 21\r\nContent-Type: application/json\r\n"
            "Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(error->body, R"({"error":"too_large"})");
}

TEST_F(ConnectionTest, ConnectionClosesWhenTheRequestOrTheAnswerSaysSo) {
  {
    auto client = connect();
    auto reply = client->roundTrip(httpRequest("GET", "/json", {{"Connection", "close"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByPeer());
  }
  {
    auto client = connect();
    auto reply = client->roundTrip(httpRequest("GET", "/close"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByPeer());
  }
  {
    auto client = connect();
    auto reply = client->roundTrip("GET /json HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByPeer());
  }
  {
    auto client = connect();
    auto reply = client->roundTrip("GET /json HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Connection"), "keep-alive");
    EXPECT_TRUE(client->roundTrip(httpRequest("GET", "/empty")));
  }
}

TEST_F(ConnectionTest, PipelinedRequestsAreAnsweredInOrderAfterEachAfterWriteAction) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("GET", "/slow") + httpRequest("GET", "/json") + httpRequest("GET", "/error")));
  auto first = client->read();
  auto second = client->read();
  auto third = client->read();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->status, 204);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(third->status, 413);
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"handle /slow", "after /slow written", "handle /json", "handle /error"}));
}

TEST_F(ConnectionTest, UnreadBodyIsDiscardedBeforeTheNextRequest) {
  auto client = connect();
  const std::string body(300'000, 'x');
  ASSERT_TRUE(client->send(httpRequest("POST", "/empty", {}, body) + httpRequest("GET", "/json")));
  auto first = client->read();
  auto second = client->read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 204);
  EXPECT_EQ(second->status, 200);
}

TEST_F(ConnectionTest, BodiesArriveWholeWhateverTheirFraming) {
  auto client = connect();
  const std::string body(700'000, 'y');
  auto plain = client->roundTrip(httpRequest("POST", "/body", {}, body));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, body);
  auto chunked = client->roundTrip(httpRequest("POST", "/body", {{"Transfer-Encoding", "chunked"}}, "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "abcde");
}

// Bytes that the kernel holds for the accepted end of the only connection to `port`, unread.
std::optional<long> unreadOnServerSide(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (state != "01" || std::stoul(local.substr(local.find(':') + 1), nullptr, 16) != port) continue;
    return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

TEST_F(ConnectionTest, ABodyStaysInTheSocketUntilItsHandlerAsksForIt) {
  // An answer given on the head alone (a flood of refused offers) must not cost the body's
  // reading: the bytes wait in the kernel until the handler asks. Only the TLS record that
  // carries the head (up to 16 KiB, here with the body's start) and one small read are taken.
  auto client = connect();
  const std::string body(60'000, 'z');
  ASSERT_TRUE(client->send(httpRequest("POST", "/held", {}, body)));
  ASSERT_TRUE(waitForLog(1));
  std::optional<long> unread;
  for (int i = 0; i < 100 && unread.value_or(0) < 35'000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unread = unreadOnServerSide(port_);
  }
  letHeldLoopRun();
  unread = unreadOnServerSide(port_);
  ASSERT_TRUE(unread);
  EXPECT_GE(*unread, 35'000);

  released_ = true;
  const auto answer = client->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, body);
}

TEST_F(ConnectionTest, ABodyThatWaitsForContinueIsAskedForWhenTheHandlerReadsIt) {
  const std::string continueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::vector<std::pair<std::string, std::string>> expect{{"Expect", "100-continue"}};
  // The handler reads the body: "100 Continue" goes out, then the body comes, then the answer.
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("POST", "/body", expect, "", 5)));
  const auto interim = client->read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->head, continueAnswer);
  ASSERT_TRUE(client->send("hello"));
  const auto answer = client->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "hello");
  EXPECT_EQ(answer->header("Connection"), "keep-alive");
  const auto next = client->roundTrip(httpRequest("GET", "/json"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);

  // A peer that sent its body anyway gets no interim answer.
  auto eager = connect();
  const auto direct = eager->roundTrip(httpRequest("POST", "/body", expect, "hello"));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->status, 200);
  EXPECT_EQ(direct->body, "hello");

  // Answered without the body: no "100 Continue", and since the peer now keeps its body, the
  // connection cannot go on.
  auto refused = connect();
  const auto final = refused->roundTrip(httpRequest("POST", "/empty", expect, "", 5));
  ASSERT_TRUE(final);
  EXPECT_EQ(final->status, 204);
  EXPECT_EQ(final->header("Connection"), "close");
  EXPECT_TRUE(refused->closedByPeer());
}

TEST_F(ConnectionTest, FileBodiesSendExactlyTheAnnouncedSize) {
  writeFile(600'000);
  std::string whole;
  {
    std::ifstream in(folder_.path() / "file", std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto client = connect();
  auto all = client->roundTrip(httpRequest("GET", "/file?600000"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->head,
            "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\nContent-Type: application/octet-stream\r\n"
            "Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(all->body, whole);

  auto part = client->roundTrip(httpRequest("GET", "/file?1000"));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->body, whole.substr(0, 1000));

  auto none = client->roundTrip(httpRequest("GET", "/file?0"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->head, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
}

TEST_F(ConnectionTest, FileShorterThanAnnouncedClosesAfterTheBytesThatExist) {
  writeFile(300'000);
  auto client = connect();
  EXPECT_FALSE(client->roundTrip(httpRequest("GET", "/file?400000")));
  const auto& received = client->pending();
  const auto headEnd = received.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos);
  EXPECT_EQ(received.size() - headEnd - 4, 300'000u);
}

TEST_F(ConnectionTest, MissingFileClosesWithoutAnAnswer) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("GET", "/file?0")));
  EXPECT_TRUE(client->closedByPeer());
}

TEST_F(ConnectionTest, AnswerToHeadHasNoBodyAndKeepsTheConnectionInStep) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("HEAD", "/json")));
  auto head = client->read(std::chrono::seconds(5), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("Content-Length"), "14");
  EXPECT_EQ(head->header("Content-Type"), "application/json");
  auto next = client->roundTrip(httpRequest("GET", "/empty"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 204);
  EXPECT_EQ(client->pending(), "");
}

TEST_F(ConnectionTest, UnparsableRequestGetsABare400AndTheConnectionCloses) {
  const std::string bare = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string oversizedHead = httpRequest("GET", "/json", {{"X-Big", std::string(70'000, 'a')}});
  for (const std::string& request :
       {std::string("NOT HTTP AT ALL\r\n\r\n"), std::string("GET /json HTTP/1.1\r\nBad Header\r\n\r\n"),
        std::string("GET /json HTTP/1.1\r\nHost: peer\r\nBad Header: 1\r\n\r\n"), oversizedHead}) {
    auto client = connect();
    auto reply = client->roundTrip(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->head, bare);
    EXPECT_TRUE(client->closedByPeer());
  }
  EXPECT_TRUE(log_.all().empty());
}

TEST_F(ConnectionTest, AnswersBeforeAnUnparsableRequestStillGoOut) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("GET", "/json") + "GARBAGE\r\n\r\n"));
  auto first = client->read();
  auto second = client->read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(second->status, 400);
  EXPECT_TRUE(client->closedByPeer());
}

TEST_F(ConnectionTest, ConnectionsEndAlone) {
  auto broken = connect();
  ASSERT_TRUE(broken->send("\x01\x02\r\n\r\n"));
  auto healthy = connect();
  broken->close(true);
  EXPECT_TRUE(healthy->roundTrip(httpRequest("GET", "/json")));
  EXPECT_TRUE(connect()->roundTrip(httpRequest("GET", "/json")));
}

TEST_F(ConnectionTest, DecisionWaitEndsWhenThePeerGoesAway) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("POST", "/decide")));
  ASSERT_TRUE(waitForLog(1));
  client->close(true);
  ASSERT_TRUE(waitForLog(3));
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"handle /decide", "withdrawn", "disconnected"}));
}

// A request waiting for a decision, then more sent behind it, then the peer goes (closing
// or resetting): the decision ends at once and its prompt is withdrawn, whatever came after
// the request and however it was cut into records.
TEST_F(ConnectionTest, ADecisionEndsWhenThePeerGoesWhateverItSentBehindTheRequest) {
  const std::string bodyHead = httpRequest("POST", "/nothing", {}, "", 100);
  const std::vector<std::pair<std::string, std::vector<std::string>>> behind{
      {"a pipelined GET", {httpRequest("GET", "/json")}},
      {"a head and its body in one record", {bodyHead + std::string(100, 'b')}},
      {"a head, then its body in a record of its own", {bodyHead, std::string(100, 'b')}},
      {"a head whose body never comes", {bodyHead}},
  };
  for (const auto& [what, records] : behind) {
    for (const bool abort : {false, true}) {
      SCOPED_TRACE(what + (abort ? ", reset" : ", closed"));
      {
        std::lock_guard guard(log_.lock);
        log_.lines.clear();
      }
      {
        std::lock_guard guard(replyLock_);
        reply_.reset();
      }
      auto client = connect();
      ASSERT_TRUE(client->send(httpRequest("POST", "/decide")));
      ASSERT_TRUE(waitForLog(1));
      for (const auto& record : records) ASSERT_TRUE(client->send(record));
      client->close(abort);
      ASSERT_TRUE(waitForLog(3));
      EXPECT_EQ(log_.all(), (std::vector<std::string>{"handle /decide", "withdrawn", "disconnected"}));
    }
  }
}

// Requests sent back to back are taken one at a time: while one is handled, those behind it
// are not parsed, nor even read from the socket, beyond the TLS record that ended it. Then
// many at once, never read until all are sent, are answered in order and the connection goes
// on.
TEST_F(ConnectionTest, ManyPipelinedRequestsAreTakenOneAtATime) {
  auto client = connect();
  // Each of these is half a TLS record: taking any of them ahead of its turn reads at least
  // one more record.
  const std::string filler(8'000, 'f');
  std::string behind;
  for (int i = 0; i < 6; ++i) behind += httpRequest("GET", "/json", {{"X-Fill", filler}});
  ASSERT_TRUE(client->send(httpRequest("GET", "/held") + behind));
  ASSERT_TRUE(waitForLog(1));
  // The first record (16 KiB), what the read that completed it brought of the next (2 KiB),
  // and room for the records' framing; taking one more request would read 16 KiB more.
  const long readAtMost = 16'384 + 2'048 + 4'096;
  const long expected = static_cast<long>(behind.size()) - readAtMost;
  std::optional<long> unread;
  for (int i = 0; i < 500 && unread.value_or(0) < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unread = unreadOnServerSide(port_);
  }
  // Whatever the reader would take ahead, it has had the turns to.
  letHeldLoopRun();
  unread = unreadOnServerSide(port_);
  ASSERT_TRUE(unread);
  EXPECT_GE(*unread, expected);
  EXPECT_EQ(log_.all(), std::vector<std::string>{"handle /held"});

  released_ = true;
  for (int i = 0; i < 7; ++i) {
    const auto reply = client->read();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->status, 200) << i;
  }

  std::string requests;
  for (int i = 0; i < 300; ++i) requests += httpRequest("GET", i % 2 ? "/json" : "/empty");
  ASSERT_TRUE(client->send(requests));
  for (int i = 0; i < 300; ++i) {
    const auto reply = client->read();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->status, i % 2 ? 200 : 204) << i;
  }
  EXPECT_EQ(log_.all().size(), 307u);
  EXPECT_EQ(client->roundTrip(httpRequest("GET", "/json"))->status, 200);
}

class IdleConnectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    options_.idleTimeout = std::chrono::milliseconds(300);
    ConnectionTest::SetUp();
  }
};

TEST_F(IdleConnectionTest, PeerThatNeverShakesHandsIsDropped) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed by the server, not by the time-out
  ::close(fd);
}

TEST_F(IdleConnectionTest, IdleKeptAliveConnectionIsClosed) {
  auto client = connect();
  EXPECT_TRUE(client->roundTrip(httpRequest("GET", "/json")));
  EXPECT_TRUE(client->closedByPeer(std::chrono::seconds(5)));
}

TEST_F(IdleConnectionTest, HeadThatDoesNotCompleteInTimeIsDropped) {
  auto client = connect();
  ASSERT_TRUE(client->send("GET /json HTTP/1.1\r\n"));
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->send("X-A: b\r\n");
  }
  EXPECT_TRUE(client->closedByPeer(std::chrono::seconds(5)));
  EXPECT_TRUE(log_.all().empty());
}

TEST_F(IdleConnectionTest, StalledBodyFailsTheRequest) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("POST", "/body", {{"Content-Length", "10"}}, "12345")));
  auto reply = client->read(std::chrono::seconds(5));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_TRUE(client->closedByPeer());
  const auto log = log_.all();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "body failed: " + std::error_code(ConnectionError::idleTimeout).message());
}

TEST_F(IdleConnectionTest, DecisionWaitIsNotIdleness) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("POST", "/decide")));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(answer(5));
  auto reply = client->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 204);
  EXPECT_EQ(log_.all().back(), "decided 5");
}

TEST_F(IdleConnectionTest, SlowButSteadyBodyGetsThrough) {
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("POST", "/body", {{"Content-Length", "6"}})));
  // Longer in all than the idle time, each gap well inside it: a loaded machine may wake this
  // thread late, and a gap must still stay under the idle time.
  for (const char* piece : {"a", "b", "c", "d", "e", "f"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(client->send(piece));
  }
  auto reply = client->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "abcdef");
}

class DrainingConnectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    options_.drainTimeout = std::chrono::milliseconds(500);
    ConnectionTest::SetUp();
  }
};

// A body that is thrown away, by a route that drains it before it answers or by the loop after
// an answer that left it unread, must end within the drain time however steadily it trickles:
// a byte every 20 ms is never idle, and the whole body would take twenty minutes.
TEST_F(DrainingConnectionTest, ABodyThrownAwayEndsWithinTheDrainTime) {
  const std::vector<std::pair<std::string, int>> cases{{"/drain", 400}, {"/json", 200}};
  for (const auto& [path, status] : cases) {
    SCOPED_TRACE(path);
    auto client = connect();
    ASSERT_TRUE(client->send(httpRequest("POST", path, {}, "", 60'000)));
    // Six times the drain time at most, then the answer and the close must have come.
    std::optional<HTTPReply> answer;
    bool closed = false;
    for (int i = 0; i < 150 && !closed; ++i) {
      if (!client->send("x")) break;
      if (!answer) answer = client->read(20ms);
      else closed = client->closedByPeer(20ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->header("Connection"), status == 400 ? "close" : "keep-alive");
    EXPECT_TRUE(closed || client->closedByPeer(100ms));
  }
}

}  // namespace
}  // namespace velto::testing
