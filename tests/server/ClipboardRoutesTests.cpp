/*
 * Drives the clipboard routes of a running server over real client connections and checks status,
 * error code, connection handling and what reached the application. A `ClipboardDesk` plays the
 * application: its hooks record what the server passes on and answer from fields a test sets
 * beforehand. The hooks are installed before the server starts, then `peer` is registered as a
 * known device. A test thus sets the desk, sends a request, reads the reply, and compares it with
 * the desk's records. The last fixture starts the server without hooks to show the routes are then
 * absent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "PeerFixture.hpp"
#include "kit/Velto.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// The application's clipboard side as the routes see it: whom it shares with, what it answers
// and what it was asked.
struct ClipboardDesk {
  // Taken by the hooks around the fields that are not atomic. `sharing` and `applyResult` are
  // atomic, so a test can flip them between requests without it.
  std::mutex lock;
  std::atomic<bool> sharing{true};
  // While set, pushed items are held unanswered until `answerHeld`.
  bool holding = false;
  std::vector<Reply<ClipboardApplyResult>> held;
  std::atomic<ClipboardApplyResult> applyResult{ClipboardApplyResult::applied};
  std::optional<ClipboardItem> current;
  std::optional<LazyRepSource> rep;
  std::vector<ClipboardItem> received;
  std::vector<std::pair<std::string, std::string>> repsAsked;

  // Runs `change` with the lock held, so a hook sees the fields either before or after it. The
  // mutex is not recursive: `change` must not call `receivedCount` or `answerHeld`.
  template <class Change>
  void change(Change change) {
    std::lock_guard guard(lock);
    change();
  }

  std::size_t receivedCount() {
    std::lock_guard guard(lock);
    return received.size();
  }
  // Clears `holding` and takes the replies out in one locked step, so a push arriving meanwhile is
  // either among those answered here or answered directly by the hook. The replies are called
  // after the lock is released.
  void answerHeld() {
    std::vector<Reply<ClipboardApplyResult>> replies;
    {
      std::lock_guard guard(lock);
      holding = false;
      replies.swap(held);
    }
    for (auto& reply : replies) reply(applyResult.load());
  }

  // The hooks capture `this`, so the desk has to stay where it is for as long as they can be
  // called.
  ClipboardHooks hooks() {
    ClipboardHooks hooks;
    hooks.isSharing = [this](const KnownDevice&) { return sharing.load(); };
    hooks.receive = [this](ClipboardItem item, KnownDevice, Reply<ClipboardApplyResult> reply) {
      std::lock_guard guard(lock);
      // Recorded before `holding` is looked at, so `receivedCount` rises even while the answer is
      // outstanding.
      received.push_back(std::move(item));
      if (holding) return held.push_back(reply);
      reply(applyResult);
    };
    hooks.current = [this](KnownDevice, Reply<std::optional<ClipboardItem>> reply) {
      std::lock_guard guard(lock);
      reply(current);
    };
    hooks.lazyRep = [this](std::string item, std::string repID, KnownDevice, Reply<std::optional<LazyRepSource>> reply) {
      std::lock_guard guard(lock);
      // Noted whether or not there is a `rep` to give, so a test can check the ids of a request
      // that ends in 410.
      repsAsked.emplace_back(item, repID);
      reply(rep);
    };
    return hooks;
  }
};

class ClipboardRoutesTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    hooks_.clipboard = desk.hooks();
    start();
    addKnown(peer);
  }

  // Id, time and contents are fixed, so two calls with the same origin give equal items, and a
  // test can compare what arrived with a fresh one.
  ClipboardItem itemFrom(const std::string& origin) const {
    return ClipboardItem("item-1", origin, 1'700'000'000'000, {ClipRep::makeText("copied"), ClipRep::makeURL("https://a.test/")});
  }
  std::string push(const ClipboardItem& item) { return post("/v1/clipboard", toJSON(item), peer.headers()); }

  // Each clipboard route, as the peer would call it.
  std::vector<std::string> requests(const Headers& headers) {
    // The pushed item names `peer` as its origin whatever the headers say, so in the refusals only
    // the headers differ.
    return {post("/v1/clipboard", toJSON(itemFrom(peer.id())), headers),
            httpRequest("GET", "/v1/clipboard/current", headers), httpRequest("GET", "/v1/clipboard/item-1/rep-1", headers)};
  }

  ClipboardDesk desk;
  TestPeer peer;
};

TEST_F(ClipboardRoutesTest, OnlyAnAuthenticatedDeviceThatSharesIsServed) {
  TestPeer blocked;
  addKnown(blocked, std::nullopt, true);
  const std::pair<std::string, Headers> unauthorized[] = {
      {"no id", {{"Authorization", "Bearer " + *peer.token}}},
      {"no token", {{"X-Velto-Id", peer.id()}}},
      {"wrong token", peer.headers("wrong")},
      {"unknown device", TestPeer().headers("whatever")},
      {"blocked device", blocked.headers()},
  };
  // One connection carries all 15 unauthorized requests (five header sets, three routes) and the
  // three after them, so a refusal that closed it would fail the next round trip.
  auto client = connect();
  for (const auto& [what, headers] : unauthorized) {
    for (const auto& request : requests(headers)) {
      const auto reply = client->roundTrip(request);
      ASSERT_TRUE(reply) << what;
      EXPECT_EQ(reply->status, 401) << what;
      EXPECT_EQ(reply->error(), "unauthorized") << what;
      EXPECT_EQ(reply->header("Connection"), "keep-alive") << what;
    }
  }
  // The credentials are right from here on, so the 403 comes from `isSharing` alone.
  desk.sharing = false;
  for (const auto& request : requests(peer.headers())) {
    const auto reply = client->roundTrip(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(reply->error(), "not_syncing");
  }
  EXPECT_TRUE(desk.received.empty());
  EXPECT_TRUE(desk.repsAsked.empty());
}

TEST_F(ClipboardRoutesTest, RefusedPushIsReadAwayUnlessItIsTooLarge) {
  desk.sharing = false;
  auto client = connect();
  // The body is no JSON, yet the answer is 403 and not 400: sharing is decided before the content
  // counts.
  const auto within = client->roundTrip(
      httpRequest("POST", "/v1/clipboard", peer.headers(), std::string(Velto::maxClipboardBody, 'x')));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->status, 403);
  EXPECT_EQ(within->header("Connection"), "keep-alive");
  // Works only if the refused body was consumed to its last byte; leftovers would be parsed as the
  // next request.
  EXPECT_EQ(statusOf(client->roundTrip(httpRequest("GET", "/v1/info"))), 200);

  // A single byte over the limit changes the outcome for the connection: the status is still 403,
  // but it closes.
  const auto beyond = client->roundTrip(
      httpRequest("POST", "/v1/clipboard", peer.headers(), std::string(Velto::maxClipboardBody + 1, 'x')));
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 403);
  EXPECT_EQ(beyond->header("Connection"), "close");
}

TEST_F(ClipboardRoutesTest, PushIsHandedToTheHookWhenItIsTheSendersOwnValidItem) {
  setSettings([](ReceiveSettings& settings) { settings.receiving = false; });  // the clipboard is served all the same
  auto client = connect();
  const auto applied = client->roundTrip(push(itemFrom(peer.id())));
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->status, 204);
  EXPECT_EQ(applied->body, "");
  ASSERT_EQ(desk.received.size(), 1u);
  EXPECT_EQ(desk.received[0], itemFrom(peer.id()));

  // The same item is pushed again, so the different status can only come from the hook's result.
  desk.applyResult = ClipboardApplyResult::stale;
  const auto stale = client->roundTrip(push(itemFrom(peer.id())));
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 409);
  EXPECT_EQ(stale->error(), "stale");
  desk.applyResult = ClipboardApplyResult::notSyncing;
  const auto notSyncing = client->roundTrip(push(itemFrom(peer.id())));
  ASSERT_TRUE(notSyncing);
  EXPECT_EQ(notSyncing->status, 403);
  EXPECT_EQ(notSyncing->error(), "not_syncing");

  auto tampered = itemFrom(peer.id());
  // Alters the text of a finished item, leaving the rest as it was built, so the content no longer
  // agrees with the hash.
  tampered.reps[0].text = "changed after hashing";
  for (const auto& item : {itemFrom(TestPeer().id()), tampered}) {
    const auto refused = client->roundTrip(push(item));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->error(), "bad_request");
    EXPECT_EQ(refused->header("Connection"), "keep-alive");
  }
  // The applied, stale and not-syncing pushes; the two refused with 400 never got to the hook.
  EXPECT_EQ(desk.received.size(), 3u);

  // Announces one byte too many but sends no body, so the 413 has to come from the head alone.
  const auto tooLarge = client->roundTrip(
      httpRequest("POST", "/v1/clipboard", peer.headers(), "", Velto::maxClipboardBody + 1));
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  EXPECT_EQ(tooLarge->error(), "too_large");
  EXPECT_TRUE(client->closedByPeer());
}

// A paired device's push costs its budget what holding it costs until the application has
// taken the item: the text while it is read, then the item decoded from it and the image the
// application decodes. A second push of the device while the first is held is declined; once
// the first is answered there is room again.
class ClipboardBudgetTest : public ClipboardRoutesTest {
 protected:
  // The limits must be set before the base `SetUp`, which starts the server. The total is eight
  // times the 512 KiB of one device, so a single device meets its own limit first.
  void SetUp() override {
    options_.pairedBodyBytesPerDevice = 512 * 1024;
    options_.pairedBodyBytes = 4 * 1024 * 1024;
    ClipboardRoutesTest::SetUp();
  }

  ClipboardItem imageFrom(const std::string& id) const {
    return ClipboardItem(id, peer.id(), 1'700'000'000'000, {ClipRep::makeImage(Bytes(150'000, 7), "image/png")});
  }
};

TEST_F(ClipboardBudgetTest, APushHoldsItsCostUntilTheItemIsTaken) {
  const auto held = [&] { return server_->pairedBodies().held(); };
  const auto first = imageFrom("item-1");
  // Must precede the push, or the hook would answer it at once.
  desk.change([&] { desk.holding = true; });
  auto holding = connect();
  ASSERT_TRUE(holding->send(post("/v1/clipboard", toJSON(first), peer.headers())));
  ASSERT_TRUE(waitUntil([&] { return desk.receivedCount() == 1; }));
  EXPECT_GE(held(), first.reps[0].data->size() + 150'000u) << "the item and its decoded image are counted while held";

  // Needs a connection of its own, since the first is still waiting for its answer.
  const auto refused = connect()->roundTrip(push(imageFrom("item-2")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->error(), "declined");
  EXPECT_EQ(desk.receivedCount(), 1u) << "the second item never reached the application";

  desk.answerHeld();
  const auto answered = holding->read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 204);
  // Waits because the budget may be given back slightly after the peer has read the answer.
  EXPECT_TRUE(waitUntil([&] { return held() == 0; }));
  const auto after = connect()->roundTrip(push(imageFrom("item-3")));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 204);
  EXPECT_EQ(desk.receivedCount(), 2u);
}

TEST_F(ClipboardRoutesTest, CurrentItemOrNothing) {
  auto client = connect();
  const auto nothing = client->roundTrip(httpRequest("GET", "/v1/clipboard/current", peer.headers()));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->status, 204);
  EXPECT_EQ(nothing->body, "");

  const ClipboardItem mine("item-2", identity_.id, 5, {ClipRep::makeText("from here")});
  desk.change([&] { desk.current = mine; });
  const auto item = client->roundTrip(httpRequest("GET", "/v1/clipboard/current", peer.headers()));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->status, 200);
  EXPECT_EQ(item->header("Content-Type"), "application/json");
  EXPECT_EQ(item->json(), toJSON(mine));
}

TEST_F(ClipboardRoutesTest, RepresentationComesFromDataOrFromAFileAsLongAsItIsThere) {
  auto client = connect();
  const auto get = [&](const std::string& target) {
    return client->roundTrip(httpRequest("GET", target, peer.headers()));
  };
  // The expected record below shows the item id arriving in lower case, while the representation
  // id keeps its case.
  const auto gone = get("/v1/clipboard/ITEM-9/Rep-A");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->error(), "gone");
  EXPECT_EQ(desk.repsAsked.at(0), (std::pair<std::string, std::string>{"item-9", "Rep-A"}));

  // The length is given because the data contains a zero byte: without it the string would end
  // after four of its six bytes.
  desk.change([&] { desk.rep = LazyRepSource::data(bytesOf(std::string("\x89PNG\0\1", 6))); });
  const auto data = get("/v1/clipboard/item-9/rep-a");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->status, 200);
  EXPECT_EQ(data->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(data->body, std::string("\x89PNG\0\1", 6));

  const auto file = folder_.path() / "large.bin";
  const std::string content(600'000, 'q');
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server is asked for it.
  std::ofstream(file, std::ios::binary) << content;
  desk.change([&] { desk.rep = LazyRepSource::file(file); });
  const auto streamed = get("/v1/clipboard/item-9/rep-a");
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->status, 200);
  EXPECT_EQ(streamed->header("Content-Length"), "600000");
  EXPECT_EQ(streamed->body, content);

  // The desk still offers this path, so it is the server that finds the file missing and turns
  // that into 410.
  fs::remove(file);
  const auto deleted = get("/v1/clipboard/item-9/rep-a");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 410);
  desk.change([&] { desk.rep = LazyRepSource::file(folder_.path()); });  // a folder has no size to send
  EXPECT_EQ(statusOf(get("/v1/clipboard/item-9/rep-a")), 410);
}

class NoClipboardTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    start();
  }
};

// Getting 404 and not 401 without credentials shows that a missing route is settled before
// authentication.
TEST_F(NoClipboardTest, EveryClipboardRouteIsUnknownEvenWithoutCredentials) {
  auto client = connect();
  for (const auto& request : {httpRequest("POST", "/v1/clipboard", {}, "{}"), httpRequest("GET", "/v1/clipboard/current"),
                              httpRequest("GET", "/v1/clipboard/a/b")}) {
    const auto reply = client->roundTrip(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->error(), "not_found");
  }
}

}  // namespace
}  // namespace velto::testing
