// The clipboard requests against a scripted peer: the push's statuses, the current item's
// checks and limit, and the fetch of a representation into a file that never outlives a failure.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "ClientFixture.hpp"
#include "ScriptedPeer.hpp"
#include "kit/Json.hpp"
#include "kit/Velto.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
using E = VeltoClientError;

// Writes a raw response head, so a test can declare a length that is not the true one: head(200,
// 300'000) goes before 270,000 bytes to play a body that stops short. With nullopt there is no
// Content-Length line at all.
std::string head(int status, std::optional<std::size_t> length) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" +
         (length ? "Content-Length: " + std::to_string(*length) + "\r\n" : std::string()) + "Connection: close\r\n\r\n";
}

// A repeatable pattern that makes lost or moved pieces show: 7 and 251 share no factor, so the
// values repeat after exactly 251 bytes, a period that fits no power-of-two block. Equal contents
// therefore mean equal order too, not just equal size.
std::string bytesOfSize(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// What the peer answers to the next request: bytes as they are, then, when told, a wait for the
// client to go away.
class Answer {
 public:
  // Changes what an already running peer answers next. The lock is the one script() reads under,
  // so a request gets both fields from the same set() call. Without `thenStall` an earlier stall
  // is switched off again.
  void set(std::string bytes, bool thenStall = false) {
    std::lock_guard guard(state_->lock);
    state_->bytes = std::move(bytes);
    state_->stall = thenStall;
  }
  // The script holds the shared state, not this object or a copy of the bytes. That is why one
  // ScriptedPeer can serve a whole table of rows, each put in place by set().
  ScriptedPeer::Script script() const {
    return [state = state_](PeerConnection& c) {
      std::string bytes;
      bool stall;
      {
        // Copied out under the lock and sent after it is released. If the lock were held through
        // waitForClose(), a set() during a stalled answer would block.
        std::lock_guard guard(state->lock);
        bytes = state->bytes;
        stall = state->stall;
      }
      c.send(bytes);
      if (stall) c.waitForClose();
    };
  }

 private:
  struct State {
    std::mutex lock;
    std::string bytes;
    bool stall = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ClipboardRequestsTest : public ClientFixture {
 protected:
  // Id, time and text are fixed, so two items made for one origin compare equal. The tests use
  // this to rebuild the item they expect instead of keeping it.
  ClipboardItem itemFrom(const std::string& origin) const {
    return ClipboardItem("item-1", origin, 1'700'000'000'000, {ClipRep::makeText("copied")});
  }
  Outcome<std::optional<ClipboardItem>> current(const ScriptedPeer& peer, std::string expectedID) {
    // The peer is captured by reference, which holds because run() does not return before the
    // operation ends or the wait for it is given up; the id is copied into the operation.
    return run([&, expectedID] { return client.currentClipboard(peer.address(), expectedID, "tok"); });
  }
  Outcome<std::filesystem::path> fetch(const ScriptedPeer& peer, std::int64_t size, std::chrono::milliseconds timeout = 15s) {
    return run([&, size, timeout] {
      return client.fetchClipboardRep("item-1", "rep-1", size, peer.address(), peer.id(), "tok", timeout);
    });
  }
  // Counts the entries of the fetch folder, finished or partial alike. directory_iterator throws
  // if the folder does not exist, so it has to be there by the time of the call.
  std::size_t fetchedFiles() const {
    const auto folder = VeltoClient::fetchFolder();
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
};

TEST_F(ClipboardRequestsTest, APushTellsAPeerWithoutClipboardSupportFromOtherRefusals) {
  // A 404 becomes `unsupported` for a push, whereas the fetch of a representation reports the same
  // answer as a plain HTTP 404. Of the two successes, the 200 shows that a body is ignored.
  const std::tuple<int, const char*, std::optional<E>> rows[] = {
      {204, "", std::nullopt},
      {200, "anything", std::nullopt},
      {404, R"({"error":"not_found"})", E(E::unsupported)},
      {403, R"({"error":"not_syncing"})", E(E::notSyncing)},
      {409, R"({"error":"stale"})", E(E::stale)},
      {401, R"({"error":"unauthorized"})", E(E::unauthorized)},
  };
  for (const auto& [status, body, expected] : rows) {
    // A new peer for each row, so requests().at(0) below is this row's request.
    ScriptedPeer peer([status, body = std::string(body)](PeerConnection& c) { c.reply(status, body); });
    const auto item = itemFrom(identity.id);
    const auto outcome = run([&] { return client.pushClipboard(item, peer.address(), peer.id(), "tok"); });
    if (expected) EXPECT_TRUE(outcome.failedWith(*expected)) << status;
    else EXPECT_TRUE(outcome.value) << status;
    const auto request = peer.requests().at(0);
    EXPECT_EQ(request.method + " " + request.target, "POST /v1/clipboard");
    EXPECT_EQ(json::decode<ClipboardItem>(request.body), item);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  }
}

TEST_F(ClipboardRequestsTest, TheCurrentItemMustComeFromThePeerWhole) {
  Answer answer;
  ScriptedPeer peer(answer.script());
  const auto fromPeer = encodeJSON(itemFrom(peer.id()));
  auto badHash = itemFrom(peer.id());
  // Everything but the hash still fits the peer's item, so the refusal can come only from checking
  // the hash against the content.
  badHash.hash = std::string(64, '0');
  const std::size_t limit = Velto::maxClipboardBody;
  struct Row {
    const char* what;
    int status;
    std::string body;
    std::optional<E> expected;  // none: the peer's item
  };
  // JSON allows trailing spaces, so padding changes the size and nothing else: the same item
  // passes at `limit` bytes and fails at `limit + 1`. The oversized 404 shows that the limit comes
  // before the status, since a short 404 would give `unsupported`.
  const Row rows[] = {
      {"the peer's item", 200, fromPeer, std::nullopt},
      {"exactly at the limit", 200, fromPeer + std::string(limit - fromPeer.size(), ' '), std::nullopt},
      {"one byte over the limit", 200, fromPeer + std::string(limit + 1 - fromPeer.size(), ' '), E(E::invalidResponse)},
      {"over the limit with 404", 404, std::string(limit + 1, ' '), E(E::invalidResponse)},
      {"another device's item", 200, encodeJSON(itemFrom(std::string(64, 'b'))), E(E::invalidResponse)},
      {"a wrong hash", 200, encodeJSON(badHash), E(E::invalidResponse)},
      {"not an item", 200, R"({"id":"x"})", E(E::invalidResponse)},
      {"no clipboard support", 404, R"({"error":"not_found"})", E(E::unsupported)},
      {"not shared", 403, R"({"error":"not_syncing"})", E(E::notSyncing)},
  };
  for (const auto& row : rows) {
    answer.set(head(row.status, row.body.size()) + row.body);
    const auto outcome = current(peer, peer.id());
    if (row.expected) {
      EXPECT_TRUE(outcome.failedWith(*row.expected)) << row.what;
    } else {
      ASSERT_TRUE(outcome.value) << row.what;
      EXPECT_EQ(*outcome.value, itemFrom(peer.id())) << row.what;
    }
  }

  // The peer's id given in capitals is the same id; a 204 has no item, whatever its body.
  answer.set(head(200, fromPeer.size()) + fromPeer);
  std::string upper = peer.id();
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(current(peer, upper).value);
  answer.set(head(204, 2) + "{}");
  const auto none = current(peer, peer.id());
  // Two optionals are nested here: the outer one says that the request succeeded, the inner one is
  // empty because the peer has no current item.
  ASSERT_TRUE(none.value);
  EXPECT_FALSE(*none.value);
  EXPECT_EQ(peer.requests().back().target, "/v1/clipboard/current");
  EXPECT_EQ(peer.requests().back().header("Authorization"), "Bearer tok");
}

TEST_F(ClipboardRequestsTest, ARepresentationArrivesWholeIntoAPrivateFile) {
  Answer answer;
  ScriptedPeer peer(answer.script());
  // An empty body must still give a file. 262,144 is 256 KiB, and the size after it leaves a
  // single byte beyond that block, which must not get lost.
  for (const std::size_t size : {std::size_t(0), std::size_t(262'144), std::size_t(262'145)}) {
    const auto bytes = bytesOfSize(size);
    answer.set(head(200, size) + bytes);
    const auto outcome = fetch(peer, static_cast<std::int64_t>(size));
    ASSERT_TRUE(outcome.value) << size << ": " << outcome.error->description();
    const auto& path = *outcome.value;
    EXPECT_EQ(path.parent_path(), VeltoClient::fetchFolder());
    EXPECT_EQ(path.filename().string().rfind("velto-clip-", 0), 0u);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << size;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner alone, and for the folder below the owner's full access alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(peer.requests().back().target, "/v1/clipboard/item-1/rep-1");
  // Two fetches of one representation make two files.
  EXPECT_EQ(fetchedFiles(), 3u);
}

TEST_F(ClipboardRequestsTest, NoFileOutlivesAFailedFetch) {
  Answer answer;
  ScriptedPeer peer(answer.script());
  // 10,029 bytes of valid JSON. Read whole, it would give the code "gone" with status 500 as well;
  // the row for 500 expects no code, which shows that reading stopped before the end.
  const std::string errorObject = R"({"error":"gone","padding":")" + std::string(10'000, 'x') + "\"}";
  struct Row {
    const char* what;
    std::string reply;
    std::int64_t expectedSize;
    E expected;
  };
  // The first two rows refuse a length that is missing or differs from the expected size, even
  // though "abc" has just the 3 bytes asked for. In the third the declared length is right and the
  // connection ends 30,000 bytes early, which is a transport error instead.
  const Row rows[] = {
      {"no declared length", head(200, std::nullopt) + "abc", 3, E(E::invalidResponse)},
      {"another declared length", head(200, 4) + "abcd", 3, E(E::invalidResponse)},
      {"a body that stops short", head(200, 300'000) + bytesOfSize(270'000),
       300'000, E::makeTransport("The connection to the device was lost")},
      {"gone", head(410, 16) + R"({"error":"gone"})", 3, E(E::gone)},
      {"not found", head(404, 21) + R"({"error":"not_found"})", 3, E::makeHTTP(404, "not_found")},
      {"a long error body, 401", head(401, errorObject.size()) + errorObject, 3, E(E::unauthorized)},
      {"a long error body, 408", head(408, errorObject.size()) + errorObject, 3, E(E::timedOut)},
      {"a long error body, 410", head(410, errorObject.size()) + errorObject, 3, E(E::gone)},
      // Only its first 4,097 bytes are read, which are no whole JSON object.
      {"a long error body, 500", head(500, errorObject.size()) + errorObject, 3, E::makeHTTP(500, std::nullopt)},
  };
  for (const auto& row : rows) {
    answer.set(row.reply);
    EXPECT_TRUE(fetch(peer, row.expectedSize).failedWith(row.expected)) << row.what;
    // Counted after each row, so a leftover file is reported with the row that left it.
    EXPECT_EQ(fetchedFiles(), 0u) << row.what;
  }

  // A stall in the middle of the body, after a first piece was written.
  answer.set(head(200, 600'000) + bytesOfSize(300'000), true);
  // The peer keeps the connection open after half the body, so the end comes from the timeout and
  // not from a lost connection. One second replaces the default 15 to keep the test short.
  EXPECT_TRUE(fetch(peer, 600'000, 1s).failedWith(E(E::timedOut)));
  EXPECT_EQ(fetchedFiles(), 0u);

  // Cancelled while the body streams.
  auto running = start([&] {
    // Called directly, because fetch() would run to the end and leave no task to cancel. The
    // stalling answer is still set, and the timeout of 15 seconds leaves room for the cancellation
    // to come first.
    return client.fetchClipboardRep("item-1", "rep-1", 600'000, peer.address(), peer.id(), "tok", 15s);
  });
  // One request for each of the nine rows, one for the stalled fetch and one for this fetch: 11 in
  // all.
  ASSERT_TRUE(main.runUntil([&] { return peer.requests().size() == std::size(rows) + 2; }));
  // Waits until the partial file exists. Without this the cancellation could come before there was
  // anything to remove, and the count of zero at the end would show nothing.
  ASSERT_TRUE(main.runUntil([&] { return fetchedFiles() == 1u; }));
  running.task.cancel();
  EXPECT_TRUE(finish(running).failedWith(E(E::cancelled)));
  EXPECT_EQ(fetchedFiles(), 0u);
}

}  // namespace
}  // namespace velto::testing
