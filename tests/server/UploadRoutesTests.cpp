#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <random>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "LogCapture.hpp"
#include "MountNamespace.hpp"
#include "OtherFileSystemFolder.hpp"
#include "PeerFixture.hpp"
#include "ScriptedConnection.hpp"
#include "platform/Ascii.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

std::string randomContent(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string content(size, '\0');
  for (auto& c : content) c = static_cast<char>(generator());
  return content;
}

// Where a hook or a thread of the test's waits until the test lets it go, at the latest when the
// gate goes: nothing waits on after a test that failed.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    if (!opened_.exchange(true)) promise_.set_value();
  }
  // For whoever waits: outlives the gate.
  std::shared_future<void> opened() const { return future_; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
  std::atomic<bool> opened_{false};
};

class UploadRoutesTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    hooks_.saveFile = [this, save = hooks_.saveFile](fs::path file, OfferItem item, RemoteSender sender,
                                                     Reply<std::optional<SavedFile>> reply) {
      if (saveFails) throw fs::filesystem_error("disk full", std::make_error_code(std::errc::no_space_on_device));
      if (holdSaves) {
        std::lock_guard guard(heldLock_);
        held_.push_back(HeldSave{std::move(file), std::move(item), std::move(sender), reply});
        return;
      }
      save(std::move(file), std::move(item), std::move(sender), std::move(reply));
    };
    start();
  }

  // A transfer of the given files from the paired test peer.
  std::string acceptedTransfer(const std::vector<OfferItem>& items) {
    if (!knownDevices_->device(peer.id())) addKnown(peer, KnownPolicy::autoAccept);
    const auto counted = eventsOf<ReceiverEvent::ActiveTransfersChanged>().size();
    const auto id = offer(peer, items);
    EXPECT_TRUE(id);
    // The last event of an accepted offer with files.
    EXPECT_TRUE(waitUntil([&] { return eventsOf<ReceiverEvent::ActiveTransfersChanged>().size() > counted; }));
    return id.value_or("");
  }

  // Sends an upload's head and the first part of its body, and leaves the rest to the test.
  std::unique_ptr<TLSTestClient> beginUpload(const std::string& transferID, const std::string& itemID,
                                             const std::string& content, std::size_t sent) {
    auto client = connect();
    const auto request = httpRequest("PUT", "/v1/transfers/" + transferID + "/files/" + itemID, peer.headers(),
                                     content, static_cast<std::int64_t>(content.size()));
    EXPECT_TRUE(client->send(request.substr(0, request.size() - content.size() + sent)));
    EXPECT_TRUE(waitUntil([&] { return uploadBegan(transferID); }));
    return client;
  }

  // The receiver made again with `options_` as they are now, its incoming folder on a tmpfs of
  // `bytes` of its own (in the test's mount namespace only).
  bool restartOnTmpfs(std::size_t bytes) {
    server_->stop();
    server_.reset();
    if (!MountNamespace::mountTmpfs(folder_.path() / "run", bytes)) return false;
    start();
    return true;
  }

  // The upload was refused as this device's fault ("save_failed"), leaving nothing of the file
  // behind: it may come again.
  void expectSaveFailed(const std::optional<HTTPReply>& reply, const std::string& transferID, const std::string& itemID,
                        bool connectionKept) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->error(), "save_failed");
    EXPECT_EQ(reply->header("Connection"), connectionKept ? "keep-alive" : "close");
    EXPECT_TRUE(namesIn(incoming() / transferID).empty());
    EXPECT_TRUE(mayUploadAgain(transferID, itemID));
  }

  std::vector<std::string> namesWithoutProgress() {
    std::vector<std::string> names;
    for (const auto& name : eventNames())
      if (name != "fileProgress") names.push_back(name);
    return names;
  }

  // A save that the hook holds instead of doing it: what it was given.
  struct HeldSave {
    fs::path file;
    OfferItem item;
    RemoteSender sender;
    Reply<std::optional<SavedFile>> reply;
  };
  // The saves that the hook holds, once the first has come.
  std::vector<HeldSave> heldSaves() {
    waitUntil([&] {
      std::lock_guard guard(heldLock_);
      return !held_.empty();
    });
    std::lock_guard guard(heldLock_);
    return held_;
  }

  TestPeer peer;
  std::atomic<bool> saveFails{false};
  std::atomic<bool> holdSaves{false};
  std::mutex heldLock_;
  std::vector<HeldSave> held_;
};

TEST_F(UploadRoutesTest, PairedPeerSendsTwoFilesATextAndALink) {
  const auto paired = pair(peer);
  ASSERT_TRUE(paired);
  ASSERT_EQ(paired->status, 200);
  ASSERT_TRUE(waitForEvents(1));

  const auto report = randomContent(1'300'000);
  const auto photo = randomContent(70'001);
  const std::vector<OfferItem> items{OfferItem::makeFile("f1", "report.pdf", 1'300'000, "application/pdf"),
                                     OfferItem::makeText("t1", "a note"),
                                     OfferItem::makeFile("f2", "photo ü.jpg", 70'001, "image/jpeg"),
                                     OfferItem::makeURL("u1", "https://example.test/page")};
  const auto id = offer(peer, items);
  ASSERT_TRUE(id);
  EXPECT_TRUE(offers.prompts().empty());  // paired with "receive without asking"
  ASSERT_TRUE(waitForEvents(5));

  auto client = connect();
  const auto first = upload(*client, peer, *id, "f1", report);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(first->body, "");
  const auto second = upload(*client, peer, *id, "f2", photo);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 201);

  EXPECT_EQ(namesWithoutProgress(),
            (std::vector<std::string>{"paired", "transferAccepted", "textReceived", "urlReceived",
                                      "activeTransfersChanged", "fileSaved", "fileSaved", "transferFinished",
                                      "activeTransfersChanged"}));
  const auto accepted = eventsOf<ReceiverEvent::TransferAccepted>().at(0).info;
  EXPECT_EQ(accepted.id, *id);
  EXPECT_EQ(accepted.items, items);
  EXPECT_TRUE(accepted.sender.isKnown());
  EXPECT_EQ(accepted.sender.name, peer.name);
  const auto counts = eventsOf<ReceiverEvent::ActiveTransfersChanged>();
  EXPECT_EQ(counts.at(0).count, 1);
  EXPECT_EQ(counts.at(1).count, 0);

  const auto progress = eventsOf<ReceiverEvent::FileProgress>();
  ASSERT_GE(progress.size(), 4u);  // two on the way for the large file, one final each
  std::int64_t last = 0;
  for (const auto& step : progress) {
    if (step.itemID != "f1") continue;
    EXPECT_EQ(step.total, 1'300'000);
    EXPECT_TRUE(step.received == 1'300'000 || step.received - last >= 524'288) << step.received;
    last = step.received;
  }
  EXPECT_EQ(progress.back().itemID, "f2");
  EXPECT_EQ(progress.back().received, 70'001);

  const auto saved = eventsOf<ReceiverEvent::FileSaved>();
  EXPECT_EQ(saved.at(0).item, items[0]);
  EXPECT_EQ(saved.at(0).saved.url, downloads() / "report.pdf");
  EXPECT_EQ(contentOf(downloads() / "report.pdf"), report);
  EXPECT_EQ(contentOf(downloads() / "photo ü.jpg"), photo);
  EXPECT_EQ(namesIn(downloads()), (std::set<std::string>{"report.pdf", "photo ü.jpg"}));
  EXPECT_FALSE(fs::exists(incoming() / *id));

  // The transfer is over: neither upload nor cancel finds it.
  EXPECT_EQ(statusOf(upload(peer, *id, "f1", "x")), 404);
  EXPECT_EQ(statusOf(connect()->roundTrip(httpRequest("DELETE", "/v1/transfers/" + *id))), 404);
}

TEST_F(UploadRoutesTest, UploadThatDoesNotFitTheOfferIsRefusedAndTheConnectionCloses) {
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "a.txt", 5, ""), OfferItem::makeText("t", "x")});
  TestPeer stranger;
  const auto put = [&](const std::string& transfer, const std::string& item, const Headers& headers,
                       std::optional<std::int64_t> length, const std::string& body) {
    return httpRequest("PUT", "/v1/transfers/" + transfer + "/files/" + item, headers, body, length);
  };
  struct Case {
    std::string what;
    std::string request;
    int status;
    std::string code;
  };
  const Case cases[] = {
      {"unknown transfer", put(VeltoCrypto::randomUUID(), "f", peer.headers(), 5, "hello"), 404, "not_found"},
      {"another sender", put(id, "f", stranger.headers(), 5, "hello"), 404, "not_found"},
      {"no sender", put(id, "f", {}, 5, "hello"), 404, "not_found"},
      {"a text item", put(id, "t", peer.headers(), 5, "hello"), 404, "not_found"},
      {"item id in another case", put(id, "F", peer.headers(), 5, "hello"), 404, "not_found"},
      {"no Content-Length", put(id, "f", peer.headers(), std::nullopt, ""), 400, "length_mismatch"},
      {"another length", put(id, "f", peer.headers(), 4, "hell"), 400, "length_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = connect();
    const auto reply = client->roundTrip(c.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->error(), c.code);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client->closedByPeer());
  }
  EXPECT_TRUE(mayUploadAgain(id, "f"));

  // The transfer id is found in any case; the transfer then ends with its only file.
  EXPECT_EQ(statusOf(upload(peer, Ascii::uppercase(id), "f", "hello")), 201);
  auto client = connect();
  ASSERT_TRUE(client->send(put(Ascii::uppercase(id), "f", peer.headers(), 5, "hello")));
  const auto again = client->read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);  // the transfer finished with its only file
}

TEST_F(UploadRoutesTest, RefusalReachesAPeerThatIsStillSendingItsBody) {
  // The peer sends its whole large body before it reads: the receiver has answered and shut its
  // side long before, and must keep taking the bytes so that no reset destroys the answer.
  const std::string body(4 * 1024 * 1024, 'x');
  auto client = connect();
  ASSERT_TRUE(client->send(httpRequest("PUT", "/v1/transfers/" + VeltoCrypto::randomUUID() + "/files/f",
                                       peer.headers(), body, static_cast<std::int64_t>(body.size()))));
  const auto reply = client->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->header("Connection"), "close");
}

TEST_F(UploadRoutesTest, SecondUploadOfTheSameItemIsRefusedWhileTheFirstRuns) {
  const auto content = randomContent(100'000);
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "a.bin", 100'000, ""), OfferItem::makeFile("g", "b", 1, "")});
  auto first = beginUpload(id, "f", content, 10'000);
  const auto refused = upload(peer, id, "f", content);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(refused->error(), "already_uploaded");

  ASSERT_TRUE(first->send(content.substr(10'000)));
  const auto done = first->read();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 201);
  const auto late = upload(peer, id, "f", content);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 409);
  EXPECT_EQ(contentOf(downloads() / "a.bin"), content);
}

TEST_F(UploadRoutesTest, DisconnectMidUploadLeavesNoFileAndTheRetrySucceeds) {
  const auto content = randomContent(400'000);
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "movie.mp4", 400'000, "video/mp4")});
  auto client = beginUpload(id, "f", content, 150'000);
  client->close(true);
  ASSERT_TRUE(waitUntil([&] { return mayUploadAgain(id, "f"); }));
  EXPECT_TRUE(namesIn(incoming() / id).empty());
  EXPECT_TRUE(eventsOf<ReceiverEvent::FileSaved>().empty());
  EXPECT_TRUE(namesIn(downloads()).empty());

  const auto retry = upload(peer, id, "f", content);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->status, 201);
  EXPECT_EQ(contentOf(downloads() / "movie.mp4"), content);
  EXPECT_EQ(namesIn(downloads()), std::set<std::string>{"movie.mp4"});
}

TEST_F(UploadRoutesTest, ZeroByteFileIsSaved) {
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "empty.txt", 0, "text/plain")});
  const auto reply = upload(peer, id, "f", "");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 201);
  const auto progress = eventsOf<ReceiverEvent::FileProgress>();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].received, 0);
  EXPECT_EQ(progress[0].total, 0);
  EXPECT_TRUE(fs::is_regular_file(downloads() / "empty.txt"));
  EXPECT_EQ(fs::file_size(downloads() / "empty.txt"), 0u);
}

TEST_F(UploadRoutesTest, ProgressComesEveryHalfMebibyteAndOnceMoreAtTheEnd) {
  TransferInfo info{"0b7f3a52-6f7e-4c1e-9d3e-8f0a1b2c3d4e", RemoteSender{}, {OfferItem::makeFile("f", "big", 1'048'576, "")}};
  holdTransfer(Transfer(info));
  RequestContext context;
  context.head.method = "PUT";
  context.head.target = "/v1/transfers/" + info.id + "/files/f";
  context.head.headers = {{"Content-Length", "1048576"}};
  context.channel = std::make_shared<ScriptedChannel>();
  ScriptedInbound inbound;
  for (int i = 0; i < 4; ++i) inbound.body(262'144, static_cast<char>('a' + i));
  inbound.end();
  const auto outcome = runAwaitable(server_->route(context, inbound));
  EXPECT_EQ(outcome.response.status, 201);
  std::vector<std::int64_t> received;
  for (const auto& step : eventsOf<ReceiverEvent::FileProgress>()) received.push_back(step.received);
  EXPECT_EQ(received, (std::vector<std::int64_t>{524'288, 1'048'576, 1'048'576}));
  EXPECT_EQ(namesWithoutProgress(), (std::vector<std::string>{"fileSaved", "transferFinished", "activeTransfersChanged"}));
  EXPECT_EQ(fs::file_size(downloads() / "big"), 1'048'576u);
}

TEST_F(UploadRoutesTest, FailedSaveAnswersSaveFailedAndTheFileMayComeAgain) {
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "a.txt", 5, "")});
  saveFails = true;
  auto client = connect();
  expectSaveFailed(upload(*client, peer, id, "f", "hello"), id, "f", true);
  EXPECT_TRUE(eventsOf<ReceiverEvent::FileSaved>().empty());

  saveFails = false;
  const auto saved = upload(*client, peer, id, "f", "hello");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 201);
  EXPECT_EQ(contentOf(downloads() / "a.txt"), "hello");
}

TEST_F(UploadRoutesTest, ASaveUnderWayHoldsNoThread) {
  holdSaves = true;
  const auto id = acceptedTransfer({OfferItem::makeFile("f1", "slow.bin", 3, "")});
  auto uploading = connect();
  ASSERT_TRUE(uploading->send(httpRequest("PUT", "/v1/transfers/" + id + "/files/f1", peer.headers(), "abc")));
  const auto held = heldSaves();
  ASSERT_EQ(held.size(), 1u);
  // However long the save takes, every loop goes on serving.
  for (int i = 0; i < 6; ++i) {
    const auto info = connect()->roundTrip(httpRequest("GET", "/v1/info"), 5s);
    ASSERT_TRUE(info) << i;
    EXPECT_EQ(info->status, 200);
  }
  held[0].reply(SavedFile{downloads() / "slow.bin", false, std::nullopt});
  const auto reply = uploading->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(eventsOf<ReceiverEvent::FileSaved>().at(0).saved.url, downloads() / "slow.bin");
}

TEST_F(UploadRoutesTest, StopDuringASaveWaitsForItAndKeepsTheEventsInOrder) {
  // The hook gives up when the receiver stops (as a copy does), or finds it had placed the
  // file already (as a rename has). Either way the stop's own events come last.
  struct Case {
    const char* name;
    bool placedAnyway;
    std::vector<std::string> lastEvents;
  };
  const Case cases[] = {
      {"gives up", false, {"transferEnded", "activeTransfersChanged"}},
      {"placed anyway", true, {"fileSaved", "transferFinished", "activeTransfersChanged", "activeTransfersChanged"}},
  };
  holdSaves = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(heldLock_);
      held_.clear();
    }
    const auto id = acceptedTransfer({OfferItem::makeFile("f1", "late.bin", 3, "")});
    auto uploading = connect();
    ASSERT_TRUE(uploading->send(httpRequest("PUT", "/v1/transfers/" + id + "/files/f1", peer.headers(), "abc")));
    const auto held = heldSaves();
    ASSERT_EQ(held.size(), 1u);
    const auto before = events().size();
    held[0].reply.onCancel([reply = held[0].reply, placed = c.placedAnyway, this] {
      if (placed) reply(SavedFile{downloads() / "late.bin", false, std::nullopt});
      else reply(std::nullopt);
    });
    server_->stop();

    const auto all = eventNames();
    const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(after, c.lastEvents);
    EXPECT_FALSE(server_->isRunning());
    start();
  }
}

TEST_F(UploadRoutesTest, ReceivedNamesNeverLeaveTheDownloadsFolder) {
  const std::vector<std::pair<std::string, std::string>> names{
      {"../escaped.txt", "escaped.txt"},
      {(folder_.path() / "absolute.txt").string(), "absolute.txt"},
      {"..\\..\\windows.txt", "windows.txt"},
      {"a\x01" "b\x7f\x1b[31m.txt", "ab[31m.txt"},
      {"", "file"},
      {"...", "file (1)"},
      {".", "file (2)"},
      {"..", "file (3)"},
      {"folder/", "file (4)"},
      {"/", "file (5)"},
  };
  std::vector<OfferItem> items;
  for (std::size_t i = 0; i < names.size(); ++i)
    items.push_back(OfferItem::makeFile("f" + std::to_string(i), names[i].first, 1, ""));
  const auto id = acceptedTransfer(items);
  std::set<std::string> expected;
  auto client = connect();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto reply = upload(*client, peer, id, "f" + std::to_string(i), "x");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201) << names[i].first;
    expected.insert(names[i].second);
  }
  EXPECT_EQ(namesIn(downloads()), expected);
  EXPECT_EQ(namesIn(folder_.path()), (std::set<std::string>{"Downloads", "run"}));
}

TEST_F(UploadRoutesTest, CancelEndsTheTransferAndItsRunningUpload) {
  const auto content = randomContent(50'000);
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "a.bin", 50'000, ""), OfferItem::makeFile("g", "b", 1, "")});
  auto running = beginUpload(id, "f", content, 20'000);
  const auto before = events().size();

  auto client = connect();
  const auto cancelled = client->roundTrip(httpRequest("DELETE", "/v1/transfers/" + Ascii::uppercase(id)));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 204);
  const auto after = events();
  ASSERT_EQ(after.size(), before + 2);
  const auto& ended = std::get<ReceiverEvent::TransferEnded>(after[before].value);
  EXPECT_EQ(ended.transferID, id);
  EXPECT_EQ(ended.reason, "cancelled");
  EXPECT_EQ(std::get<ReceiverEvent::ActiveTransfersChanged>(after[before + 1].value).count, 0);
  EXPECT_FALSE(fs::exists(incoming() / id));

  const auto again = client->roundTrip(httpRequest("DELETE", "/v1/transfers/" + id));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);
  EXPECT_EQ(again->header("Connection"), "keep-alive");

  // The upload that was under way learns of it when its body ends.
  ASSERT_TRUE(running->send(content.substr(20'000)));
  const auto failed = running->read();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 400);
  EXPECT_EQ(failed->error(), "length_mismatch");
  EXPECT_TRUE(running->closedByPeer());
  EXPECT_TRUE(eventsOf<ReceiverEvent::FileSaved>().empty());
  EXPECT_TRUE(namesIn(downloads()).empty());
}

// The send that failed once: the peer read the acceptance of its offer and sent a file on a new
// connection before the connection that answered the offer went on (its thread held up). The
// offer is routed here without a connection, so its answer is out and its after-write action
// waits for the test. The upload, or a cancel, waits for the acceptance to be recorded as
// written and is then served; when the write failed after all, it finds no transfer.
TEST_F(UploadRoutesTest, RequestsThatComeBeforeTheirOfferWentOnWaitForIt) {
  addKnown(peer, KnownPolicy::autoAccept);
  const auto offered = json::encode(toJSON(TransferOffer{{OfferItem::makeFile("f", "a.txt", 3, "text/plain")}}));
  const struct {
    const char* what;
    std::string method;
    bool written;
    int status;
    std::size_t takenBeforeWait;  // an upload takes none of its body; a cancel drains its empty one
  } cases[] = {{"upload", "PUT", true, 201, 0},
               {"upload, acceptance not written", "PUT", false, 404, 0},
               {"cancel", "DELETE", true, 204, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto accepted = routeDirectly("POST", "/v1/transfers", peer.headers(), offered);
    ASSERT_EQ(accepted.response.status, 200);
    const std::string id =
        Json::parse(std::string(accepted.response.body.begin(), accepted.response.body.end()))["transferId"];
    // The request comes on a loop of this thread, which runs it until it waits for something.
    RequestContext request;
    request.head.method = c.method;
    request.head.target = "/v1/transfers/" + id + (c.method == "PUT" ? "/files/f" : "");
    request.head.headers = peer.headers();
    ScriptedInbound inbound;
    if (c.method == "PUT") {
      request.head.headers.emplace_back("Content-Length", "3");
      inbound.body("abc");
    }
    inbound.end();
    const auto channel = std::make_shared<ScriptedChannel>();
    request.channel = channel;
    asio::io_context loop;
    std::optional<int> status;
    asio::co_spawn(loop, server_->route(request, inbound),
                   [&](std::exception_ptr, RouteOutcome outcome) { status = outcome.response.status; });
    loop.poll();
    // Unanswered before it looked for its transfer, which it does before it takes its body.
    const bool waited = !status && inbound.taken() == c.takenBeforeWait;
    const bool busyWhileWaiting = channel->isBusy();
    runAfterWrite(accepted, c.written);
    loop.run();
    ASSERT_TRUE(waited) << "the request waits for the acceptance";
    EXPECT_TRUE(busyWhileWaiting || c.method != "PUT") << "an upload's connection is busy while it waits";
    EXPECT_FALSE(channel->isBusy());
    EXPECT_EQ(status, c.status);
    std::vector<std::string> names;
    for (const auto& event : events()) {
      const auto name = std::string(event.caseName());
      if (name == "transferAccepted" && std::get<ReceiverEvent::TransferAccepted>(event.value).info.id == id)
        names.push_back(name);
      if (name == "fileSaved" && std::get<ReceiverEvent::FileSaved>(event.value).transferID == id) names.push_back(name);
      if (name == "transferEnded" && std::get<ReceiverEvent::TransferEnded>(event.value).transferID == id)
        names.push_back(name);
    }
    const std::vector<std::string> expected =
        !c.written ? std::vector<std::string>{}
        : c.method == "PUT" ? std::vector<std::string>{"transferAccepted", "fileSaved"}
                            : std::vector<std::string>{"transferAccepted", "transferEnded"};
    EXPECT_EQ(names, expected) << "nothing of a transfer is told before its acceptance";
    EXPECT_FALSE(server_->transfers().contains(id));
  }
}

TEST_F(UploadRoutesTest, ACancelDuringASaveWinsOverIt) {
  // The hook holds the save until the transfer's cancel reaches it; then the real save runs,
  // either told of the cancel (it stops: a copy removes what it wrote) or too late to hear of
  // it (it places the file, as a rename or a copy that ended just then would). Either way the
  // file is gone from Downloads by the time the cancel is answered, no event of it follows the
  // transfer's end, and the upload is refused.
  const OtherFileSystemFolder elsewhere(folder_.path());
  struct Case {
    const char* name;
    bool otherFileSystem;  // the save copies
    bool placed;
  };
  const Case cases[] = {
      {"rename, stopped", false, false},
      {"rename, placed all the same", false, true},
      {"copy, stopped", true, false},
      {"copy, placed all the same", true, true},
  };
  holdSaves = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherFileSystem && !elsewhere.exists()) continue;  // told below
    const fs::path into = c.otherFileSystem ? elsewhere.path() / "Downloads" : downloads();
    {
      std::lock_guard guard(heldLock_);
      held_.clear();
    }
    const auto content = randomContent(300'000);
    const auto id = acceptedTransfer({OfferItem::makeFile("f", "cancelled.bin", 300'000, "")});
    auto uploading = connect();
    ASSERT_TRUE(uploading->send(httpRequest("PUT", "/v1/transfers/" + id + "/files/f", peer.headers(), content)));
    const auto held = heldSaves();
    ASSERT_EQ(held.size(), 1u);
    const auto save = ReceiverHooks::saveInto(into, saves_.get_executor());
    held[0].reply.onCancel([save, held = held[0], placed = c.placed] {
      if (!placed) return save(held.file, held.item, held.sender, held.reply);
      auto late = std::make_shared<ReplyState<std::optional<SavedFile>>>();
      late->answered().setWaiter([late, reply = held.reply] { reply(*late->take()); });
      save(held.file, held.item, held.sender, Reply<std::optional<SavedFile>>(late));
    });
    const auto before = events().size();

    const auto cancelled = connect()->roundTrip(httpRequest("DELETE", "/v1/transfers/" + id));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 204);
    EXPECT_TRUE(namesIn(into).empty());
    EXPECT_FALSE(fs::exists(incoming() / id));
    const auto refused = uploading->read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    EXPECT_EQ(refused->error(), "not_found");
    const auto all = eventNames();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{"transferEnded", "activeTransfersChanged"}));
  }
  if (!elsewhere.exists()) GTEST_SKIP() << "no second file system here: the copies were not tried";
}

TEST_F(UploadRoutesTest, ACancelIsNotKeptWaitingByASaveThatWaitsForAThread) {
  // The one thread for saves is busy (copying another file): the save that waits for it gives
  // up at once, and the cancel is answered without waiting for the thread.
  Gate busy;
  asio::post(saves_, [opened = busy.opened()] { opened.wait(); });
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "queued.bin", 3, "")});
  auto uploading = connect();
  ASSERT_TRUE(uploading->send(httpRequest("PUT", "/v1/transfers/" + id + "/files/f", peer.headers(), "abc")));
  // The whole body is in and goes to the save hook.
  ASSERT_TRUE(waitUntil([&] { return !eventsOf<ReceiverEvent::FileProgress>().empty(); }));

  const auto cancelled = connect()->roundTrip(httpRequest("DELETE", "/v1/transfers/" + id), 5s);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 204);
  const auto refused = uploading->read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);
  EXPECT_TRUE(namesIn(downloads()).empty());
}

TEST_F(UploadRoutesTest, ACancelThatComesAsASaveEndsWaitsForTheSavedFile) {
  // A save that has ended is past undoing: its file stays, and it is reported before the
  // transfer's end, although the cancel takes the transfer from the table while the upload is
  // still about to report the file. (After the last file, a cancel finds no transfer at all.)
  const auto id = acceptedTransfer({OfferItem::makeFile("f", "first.bin", 3, ""), OfferItem::makeFile("g", "second.bin", 3, "")});
  std::future<RouteOutcome> uploaded;  // ends after the gate has opened
  const auto reporting = std::make_shared<std::promise<void>>();
  Gate release;
  beforeRecording([reporting, opened = release.opened()](const ReceiverEvent& event) {
    if (!std::holds_alternative<ReceiverEvent::FileSaved>(event.value)) return;
    reporting->set_value();
    opened.wait();
  });
  // On a thread of its own, so that holding it there holds none of the receiver's loops.
  auto headers = peer.headers();
  headers.emplace_back("Content-Length", "3");
  uploaded = std::async(std::launch::async,
                        [this, id, headers] { return routeDirectly("PUT", "/v1/transfers/" + id + "/files/f", headers, "abc"); });
  ASSERT_EQ(reporting->get_future().wait_for(20s), std::future_status::ready);

  auto cancelling = connect();
  ASSERT_TRUE(cancelling->send(httpRequest("DELETE", "/v1/transfers/" + id)));
  ASSERT_TRUE(waitUntil([&] { return !server_->transfers().contains(id); }));
  release.open();
  EXPECT_EQ(uploaded.get().response.status, 201);
  const auto cancelled = cancelling->read();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 204);
  EXPECT_EQ(namesWithoutProgress(), (std::vector<std::string>{"transferAccepted", "activeTransfersChanged", "fileSaved",
                                                              "transferEnded", "activeTransfersChanged"}));
  EXPECT_EQ(contentOf(downloads() / "first.bin"), "abc");
}

TEST_F(UploadRoutesTest, APartFileThatCannotBeWrittenIsTheReceiversFault) {
  if (!MountNamespace::entered()) return MountNamespace::runThisTest();
  // The receiver's cache on a file system of its own with room for 1 MiB (none of it kept
  // free), where a file of 3 MiB is refused before its bytes come; and one whose writes stop
  // half way (a limit on the size of files).
  constexpr std::size_t mebibyte = 1 << 20;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> undo;
    std::string reason;
  };
  const auto run = folder_.path() / "run";
  const rlimit unlimited = [] {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    return limit;
  }();
  const Case cases[] = {
      {"no room",
       [&] {
         options_.minimumFreePercent = 0;
         options_.minimumFreeBytes = 0;
         ASSERT_TRUE(restartOnTmpfs(mebibyte));
       },
       [&] {
         server_->stop();
         MountNamespace::unmount(run);
         start();
       },
       "the file system has no room for 3145728 more bytes"},
      {"a write fails",
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{mebibyte, unlimited.rlim_max};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       [&] { ::setrlimit(RLIMIT_FSIZE, &unlimited); }, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    LogCapture log("receiver");
    const auto id = acceptedTransfer({OfferItem::makeFile("f", "large.bin", 3 * mebibyte, ""),
                                      OfferItem::makeFile("g", "fits.bin", 700'000, "")});
    const auto saved = eventsOf<ReceiverEvent::FileSaved>().size();
    expectSaveFailed(upload(peer, id, "f", randomContent(3 * mebibyte)), id, "f", false);
    EXPECT_EQ(eventsOf<ReceiverEvent::FileSaved>().size(), saved);
    EXPECT_TRUE(log.contains("cannot write received files into " + incoming().string() + ": " + c.reason))
        << ::testing::PrintToString(log.messages());
    // Nothing of the failed file holds room: what fits comes all the same.
    EXPECT_EQ(statusOf(upload(peer, id, "g", randomContent(700'000))), 201);
    c.undo();
  }
}

TEST_F(UploadRoutesTest, DownloadsThatCannotTakeTheFileIsTheReceiversFault) {
  if (!MountNamespace::entered()) return MountNamespace::runThisTest();
  // Downloads on a file system of its own (so that the save copies) that is full, or read-only.
  struct Case {
    const char* name;
    bool readOnly;
    std::string reason;
  };
  const Case cases[] = {{"full", false, "No space left on device"}, {"read-only", true, "Read-only file system"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MountNamespace::mountTmpfs(downloads(), 1 << 20, c.readOnly));
    LogCapture log("receiver");
    const auto id = acceptedTransfer({OfferItem::makeFile("f", "large.bin", 3 << 20, "")});
    expectSaveFailed(upload(peer, id, "f", randomContent(3 << 20)), id, "f", true);
    EXPECT_TRUE(namesIn(downloads()).empty());  // no copy left half done
    EXPECT_TRUE(log.contains("cannot save a received file into " + downloads().string() + ": "));
    EXPECT_TRUE(log.contains(c.reason)) << ::testing::PrintToString(log.messages());
    MountNamespace::unmount(downloads());
  }
}

TEST_F(UploadRoutesTest, OfferWithoutAnIdTakesUploadsWithoutOne) {
  offers.setAutoAnswer(OfferDecision::accept);
  const auto accepted =
      connect()->roundTrip(post("/v1/transfers", toJSON(TransferOffer{{OfferItem::makeFile("f", "anon", 2, "")}})));
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 200);
  const std::string id = accepted->json()["transferId"];
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(statusOf(connect()->roundTrip(httpRequest("PUT", "/v1/transfers/" + id + "/files/f", peer.headers(), "ab"))), 404);
  EXPECT_EQ(statusOf(connect()->roundTrip(httpRequest("PUT", "/v1/transfers/" + id + "/files/f", {}, "ab"))), 201);
}

// The receiver's incoming folder on a file system of 16 MiB of its own, which keeps 2 MiB free.
class SmallFileSystemTest : public UploadRoutesTest {
 protected:
  static constexpr std::int64_t mebibyte = 1 << 20;
  static constexpr std::size_t size = 16 * mebibyte;

  void SetUp() override {
    options_.minimumFreeBytes = 2 * mebibyte;
    UploadRoutesTest::SetUp();
  }

  std::int64_t freeBytes() const {
    struct statvfs space {};
    EXPECT_EQ(::statvfs(incoming().c_str(), &space), 0);
    return static_cast<std::int64_t>(space.f_bavail * space.f_frsize);
  }

  // An upload's head, which announces `announced` bytes, and the first `sent` of them.
  std::unique_ptr<TLSTestClient> announce(const std::string& transferID, const std::string& itemID,
                                          std::int64_t announced, std::size_t sent) {
    auto client = connect();
    EXPECT_TRUE(client->send(httpRequest("PUT", "/v1/transfers/" + transferID + "/files/" + itemID, peer.headers(),
                                         std::string(sent, 'x'), announced)));
    return client;
  }
};

TEST_F(SmallFileSystemTest, PartFilesTakeTheDiskOnlyAsTheirBytesCome) {
  if (!MountNamespace::entered()) return MountNamespace::runThisTest();
  ASSERT_TRUE(restartOnTmpfs(size));
  // Three files of 4 MiB announced, which the file system has room for, and a little more
  // than one progress step of each sent.
  constexpr std::int64_t announced = 4 * mebibyte;
  constexpr std::size_t sent = 600'000;
  const auto id = acceptedTransfer({OfferItem::makeFile("f1", "one.bin", announced, ""),
                                    OfferItem::makeFile("f2", "two.bin", announced, ""),
                                    OfferItem::makeFile("f3", "three.bin", announced, "")});
  const auto before = freeBytes();
  std::vector<std::unique_ptr<TLSTestClient>> uploads;
  for (const auto* item : {"f1", "f2", "f3"}) uploads.push_back(announce(id, item, announced, sent));
  // Each upload has read and written what came (an event each 512 KiB), and waits for the rest.
  ASSERT_TRUE(waitUntil([&] { return eventsOf<ReceiverEvent::FileProgress>().size() == 3; }));
  const auto taken = before - freeBytes();
  EXPECT_LT(taken, static_cast<std::int64_t>(3 * sent) + mebibyte) << "of " << 3 * announced << " bytes announced";
}

TEST_F(SmallFileSystemTest, AnUploadThatWouldLeaveTooLittleFreeIsRefusedBeforeItsBody) {
  if (!MountNamespace::entered()) return MountNamespace::runThisTest();
  // Whichever of the two bounds is larger keeps about 2 MiB free. With 12 MiB announced by an
  // upload under way, a file of 3 MiB would leave about 1 MiB; once that upload has gone, the
  // file fits.
  struct Case {
    const char* name;
    unsigned percent;
    std::int64_t bytes;
  };
  const Case cases[] = {{"a share of the size", 12, mebibyte / 4}, {"a number of bytes", 1, 2 * mebibyte}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.minimumFreePercent = c.percent;
    options_.minimumFreeBytes = static_cast<std::uint64_t>(c.bytes);
    ASSERT_TRUE(restartOnTmpfs(size));
    LogCapture log("receiver");
    const auto running = acceptedTransfer({OfferItem::makeFile("f", "running.bin", 12 * mebibyte, "")});
    auto underWay = announce(running, "f", 12 * mebibyte, 100'000);
    ASSERT_TRUE(waitUntil([&] { return uploadBegan(running); }));

    const auto id = acceptedTransfer({OfferItem::makeFile("f", "later.bin", 3 * mebibyte, "")});
    auto refused = announce(id, "f", 3 * mebibyte, 0);  // its head alone is answered
    expectSaveFailed(refused->read(), id, "f", false);
    EXPECT_TRUE(refused->closedByPeer());
    EXPECT_TRUE(log.contains("cannot write received files into " + incoming().string() +
                             ": the file system has no room for 3145728 more bytes"))
        << ::testing::PrintToString(log.messages());

    underWay->close(true);
    ASSERT_TRUE(waitUntil([&] { return mayUploadAgain(running, "f"); }));
    const auto content = randomContent(3 * mebibyte);
    EXPECT_EQ(statusOf(upload(peer, id, "f", content)), 201);
    EXPECT_EQ(contentOf(downloads() / "later.bin"), content);

    server_->stop();
    MountNamespace::unmount(folder_.path() / "run");
    fs::remove(downloads() / "later.bin");
  }
}

class ExpiryTest : public UploadRoutesTest {
 protected:
  void SetUp() override {
    options_.transferExpiry = std::chrono::milliseconds(400);
    options_.sweepInterval = std::chrono::milliseconds(50);
    UploadRoutesTest::SetUp();
  }
};

TEST_F(ExpiryTest, IdleTransferExpiresButARunningUploadKeepsItAlive) {
  const auto idle = acceptedTransfer({OfferItem::makeFile("f", "idle.bin", 3, "")});
  const auto content = randomContent(10'000);
  const auto busy = acceptedTransfer({OfferItem::makeFile("f", "busy.bin", 10'000, "")});
  auto running = beginUpload(busy, "f", content, 1'000);

  bool expired = false;
  for (int i = 0; i < 400 && !expired; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& ended : eventsOf<ReceiverEvent::TransferEnded>())
      expired = expired || (ended.transferID == idle && ended.reason == "expired");
  }
  ASSERT_TRUE(expired);
  EXPECT_EQ(statusOf(upload(peer, idle, "f", "abc")), 404);

  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well past the expiry
  ASSERT_TRUE(running->send(content.substr(1'000)));
  const auto done = running->read();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 201);
  EXPECT_EQ(contentOf(downloads() / "busy.bin"), content);
  EXPECT_EQ(eventsOf<ReceiverEvent::TransferEnded>().size(), 1u);
}

}  // namespace
}  // namespace velto::testing
