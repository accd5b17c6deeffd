// The transfer requests and the whole send against a scripted peer: the order of requests and
// events, the uploads' form, and the cancellation of the transfer after a failed upload.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "ClientFixture.hpp"
#include "ScriptedPeer.hpp"
#include "client/PinnedRequest.hpp"
#include "kit/Json.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
using E = VeltoClientError;
using Event = SendEvent;

// Fills the file with the alphabet over and over, so that bytes out of place can show; byte 26 is
// 'a' again. The stream is a temporary, closed before makeFile looks at the file, since that is
// when the item takes its size.
OutgoingItem::File writeOutgoingFile(const std::filesystem::path& path, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << bytes;
  return *OutgoingItem::makeFile(path).file();
}

std::vector<std::string> methods(const ScriptedPeer& peer) {
  std::vector<std::string> out;
  for (const auto& request : peer.requests()) out.push_back(request.method + " " + request.target);
  return out;
}

// A receiver that accepts with `transferID` and takes every upload, except as `uploadStatus` says.
ScriptedPeer::Script receiver(std::string transferID, std::function<int(int)> uploadStatus = [](int) { return 201; }) {
  // Shared by all copies of the script, and atomic because each connection runs it on a thread of
  // its own.
  auto uploads = std::make_shared<std::atomic<int>>(0);
  return [transferID, uploadStatus, uploads](PeerConnection& c) {
    const auto& method = c.request().method;
    if (method == "POST") {
      c.reply(200, encodeJSON(TransferAccepted{transferID}));
    } else if (method == "PUT") {
      // Uploads count from 1, so `upload == 2 ? 409 : 200` refuses the second PUT.
      const int status = uploadStatus(++*uploads);
      c.reply(status, status == 409 ? R"({"error":"already_uploaded"})" : "");
    } else {
      c.reply(204, "");
    }
  };
}

class TransferRequestsTest : public ClientFixture {
 protected:
  // Sends with the peer's own id as the pin, so the handshake passes, and adds the events to those
  // of earlier sends in the same test.
  Outcome<void> send(const ScriptedPeer& peer, std::vector<OutgoingItem> items,
                     std::optional<std::string> token = std::nullopt) {
    return run([&, items, token] {
      const VeltoClient::EventCallback onEvent = [this](const SendEvent& event) { events.push_back(event); };
      return client.send(items, peer.address(), peer.id(), token, onEvent);
    });
  }
  std::vector<Event> events;
};

// A text travels inside the offer, so three items make one POST and two PUTs, in the order of the
// items.
TEST_F(TransferRequestsTest, AFileATextAndAFileGoAsOneOfferAndTwoUploads) {
  // The slash, question mark, hash and space would each change a URL if put in as they are; the
  // accepted event must still carry them unescaped.
  ScriptedPeer peer(receiver("../t?x#y z"));
  const auto first = writeOutgoingFile(root() / "first.bin", 10);
  // Large enough that libcurl would ask for "100 Continue" if it were let.
  const auto second = writeOutgoingFile(root() / "second.txt", 2 * 1024 * 1024 + 20);
  const auto outcome = send(peer, {OutgoingItem{first}, OutgoingItem::makeText("hello"), OutgoingItem{second}}, "tok");
  ASSERT_TRUE(outcome.value) << outcome.error->description();

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto offer = json::decode<TransferOffer>(requests[0].body);
  ASSERT_TRUE(offer);
  ASSERT_EQ(offer->items.size(), 3u);
  std::set<std::string> ids;
  for (const auto& item : offer->items) {
    ids.insert(item.id);
    EXPECT_EQ(item.id.size(), 36u);
    EXPECT_EQ(item.id.find_first_of("ABCDEF"), std::string::npos);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(offer->items[0], OfferItem::makeFile(offer->items[0].id, "first.bin", 10, "application/octet-stream"));
  EXPECT_EQ(offer->items[1], OfferItem::makeText(offer->items[1].id, "hello"));
  EXPECT_EQ(offer->items[2], OfferItem::makeFile(offer->items[2].id, "second.txt", second.size, "text/plain"));
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");

  // The offer's item 1 is the text, so the second upload belongs to item 2.
  for (const auto& [request, item, file] : {std::tuple{requests[1], offer->items[0], first},
                                            std::tuple{requests[2], offer->items[2], second}}) {
    EXPECT_EQ(request.method, "PUT");
    // The transfer id from the peer cannot change the request's path.
    EXPECT_EQ(request.target, "/v1/transfers/..%2Ft%3Fx%23y%20z/files/" + item.id);
    // The offer called second.txt text/plain; the upload's own type is this one for both files.
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(file.size));
    EXPECT_FALSE(request.header("Expect"));
    std::ifstream in(file.path, std::ios::binary);
    EXPECT_EQ(request.body, std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // Progress counts the offered sizes: during an upload, the files before it plus its bytes.
  const std::int64_t total = 10 + second.size;
  // Six is the least that can come: waiting, accepted, progress at 0, at 10 and at 2,097,182 bytes
  // (10 + 2,097,172), and finished. More progress may come in between, so the ends are checked by
  // place and the step at 10 by search.
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events[0], Event{Event::WaitingForAcceptance{}});
  EXPECT_EQ(events[1], Event{Event::Accepted{"../t?x#y z"}});
  EXPECT_EQ(events[2], (Event{Event::Progress{0, total}}));
  EXPECT_EQ(events.back(), Event{Event::Finished{}});
  EXPECT_EQ(events[events.size() - 2], (Event{Event::Progress{total, total}}));
  EXPECT_NE(std::find(events.begin(), events.end(), Event{Event::Progress{10, total}}), events.end());
  std::int64_t last = 0;
  // Runs over the events between accepted and finished, which must all be progress: std::get
  // throws on another kind. The count may stand still but never fall.
  for (std::size_t i = 2; i + 1 < events.size(); ++i) {
    const auto& progress = std::get<Event::Progress>(events[i].value);
    EXPECT_GE(progress.sent, last);
    EXPECT_EQ(progress.total, total);
    last = progress.sent;
  }
}

// Nothing is uploaded, so the total is 0 and a single progress event of 0 out of 0 comes.
TEST_F(TransferRequestsTest, TextsAndLinksAloneNeedOneRequest) {
  ScriptedPeer peer(receiver(""));
  ASSERT_TRUE(send(peer, {OutgoingItem::makeText("a"), OutgoingItem::makeURL("https://example.com")}).value);
  EXPECT_EQ(events, (std::vector<Event>{Event{Event::WaitingForAcceptance{}}, Event{Event::Accepted{""}},
                                        Event{Event::Progress{0, 0}}, Event{Event::Finished{}}}));
  EXPECT_EQ(methods(peer), std::vector<std::string>{"POST /v1/transfers"});
  EXPECT_FALSE(peer.requests()[0].header("Authorization"));
}

// The requests are read right after send() has returned, so a DELETE among them was made before
// the error was handed over. The four are the offer, two uploads and the DELETE, at index 3.
TEST_F(TransferRequestsTest, AFailedUploadCancelsTheTransferBeforeTheErrorArrives) {
  ScriptedPeer peer(receiver("t1", [](int upload) { return upload == 2 ? 409 : 200; }));
  const auto a = writeOutgoingFile(root() / "a.bin", 10);
  const auto b = writeOutgoingFile(root() / "b.bin", 20);
  const auto outcome = send(peer, {OutgoingItem{a}, OutgoingItem{b}});
  EXPECT_TRUE(outcome.failedWith(E::makeHTTP(409, "already_uploaded")));
  const auto seen = methods(peer);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3], "DELETE /v1/transfers/t1");
  EXPECT_NE(std::find(events.begin(), events.end(), Event{Event::Progress{10, 30}}), events.end());
  EXPECT_NE(events.back(), Event{Event::Finished{}});
}

TEST_F(TransferRequestsTest, AFileThatChangedAfterItWasOfferedIsNotSent) {
  ScriptedPeer peer(receiver("t1"));
  const auto grown = writeOutgoingFile(root() / "grown.bin", 10);
  // The item keeps its size of 10 while the file now holds 14 bytes. The offer still goes out, and
  // the difference is found before an upload starts, so the peer sees just the offer and its
  // cancellation.
  std::ofstream(grown.path, std::ios::app) << "more";
  const auto outcome = send(peer, {OutgoingItem{grown}});
  EXPECT_TRUE(outcome.failedWith(E::makeTransport("grown.bin changed after it was offered")));
  EXPECT_EQ(methods(peer), (std::vector<std::string>{"POST /v1/transfers", "DELETE /v1/transfers/t1"}));

  const auto gone = writeOutgoingFile(root() / "gone.bin", 10);
  std::filesystem::remove(gone.path);
  // The same peer serves this send, so its list now mixes both and only the error is checked. The
  // text names the file without its directory.
  const auto missing = send(peer, {OutgoingItem{gone}});
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->description(), "Couldn't read gone.bin: No such file or directory");
}

// A file that holds other than its size says is not sent as if it were whole: those under
// /proc say 0 whatever they hold, those under /sys a page however little they hold.
TEST_F(TransferRequestsTest, AFileWhoseSizeIsNotItsLengthIsNotSent) {
  const std::pair<const char*, const char*> files[] = {{"/proc/self/status", "status"},
                                                       {"/sys/devices/system/cpu/online", "online"}};
  for (const auto& [path, name] : files) {
    SCOPED_TRACE(path);
    if (!std::filesystem::exists(path)) continue;
    const auto item = OutgoingItem::makeFile(path);
    std::ifstream in(path, std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(in), {});
    // The test means something only where the two sizes differ, so it ends here if they are equal.
    ASSERT_NE(item.file()->size, static_cast<std::int64_t>(content.size()));
    // A new peer and an empty event list for each file, so that the last request and the absent
    // finish belong to this send.
    ScriptedPeer peer(receiver("t1"));
    events.clear();
    const auto outcome = send(peer, {item});
    EXPECT_TRUE(outcome.failedWith(E::makeTransport(std::string(name) + " changed after it was offered")));
    // Only the last request is checked: whether an upload was begun before the difference showed
    // is left open.
    EXPECT_EQ(methods(peer).back(), "DELETE /v1/transfers/t1");
    EXPECT_EQ(std::find(events.begin(), events.end(), Event{Event::Finished{}}), events.end());
  }
}

TEST_F(TransferRequestsTest, ARefusedOrCancelledOfferCancelsNothing) {
  // The refusal comes in place of an acceptance, so there is no transfer id that a DELETE could
  // name.
  ScriptedPeer refusing([](PeerConnection& c) { c.reply(403, R"({"error":"declined"})"); });
  EXPECT_TRUE(send(refusing, {OutgoingItem::makeText("a")}).failedWith(E(E::declined)));
  EXPECT_EQ(events, std::vector<Event>{Event{Event::WaitingForAcceptance{}}});
  EXPECT_EQ(refusing.requests().size(), 1u);

  ScriptedPeer waiting([](PeerConnection& c) { c.waitForClose(); });
  auto running = start([&] { return client.send({OutgoingItem::makeText("a")}, waiting.address(), waiting.id(), std::nullopt, {}); });
  // The peer records the request before its script waits, so the cancellation meets an offer that
  // has arrived but has no answer.
  ASSERT_TRUE(main.runUntil([&] { return !waiting.requests().empty(); }));
  running.task.cancel();
  EXPECT_TRUE(finish(running).failedWith(E(E::cancelled)));
  EXPECT_EQ(methods(waiting), std::vector<std::string>{"POST /v1/transfers"});
}

TEST_F(TransferRequestsTest, WaitingIsToldOnlyOnceTheOfferHasReachedThePeer) {
  // Nothing listens there: the failure alone.
  HostPort nobody;
  {
    // Needed for its port alone: the end of the block closes the listener, and a connection to
    // `nobody` is then refused.
    ScriptedPeer gone([](PeerConnection& c) { c.reply(200, ""); });
    nobody = gone.address();
  }
  const auto unreachable = run([&] {
    const VeltoClient::EventCallback onEvent = [this](const SendEvent& event) { events.push_back(event); };
    return client.send({OutgoingItem::makeText("a")}, nobody, std::string(64, 'a'), std::nullopt, onEvent);
  });
  EXPECT_TRUE(unreachable.failedWith(E::makeTransport(PinnedRequest::unreachableText)));
  EXPECT_TRUE(unreachable.error && unreachable.error->isUnreachable()) << "another address may still be the device";
  EXPECT_TRUE(events.empty());

  // A peer whose user decides: waiting while the decision is awaited.
  ScriptedPeer deciding([](PeerConnection& c) {
    // A pause, as the client keeps the connection open, that ends early if the client leaves. It
    // gives the test time to see the waiting event alone before the answer.
    c.waitForClose(300ms);
    c.reply(200, R"({"transferId":"t1"})");
  });
  auto running = start([&] {
    const VeltoClient::EventCallback onEvent = [this](const SendEvent& event) { events.push_back(event); };
    return client.send({OutgoingItem::makeText("a")}, deciding.address(), deciding.id(), std::nullopt, onEvent);
  });
  // Stops at the first event, while the operation is still running; had the acceptance come along
  // with it, the next check would fail.
  ASSERT_TRUE(main.runUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<Event>{Event{Event::WaitingForAcceptance{}}});
  EXPECT_FALSE(finish(running).error);
  EXPECT_EQ(events.at(1), Event{Event::Accepted{"t1"}});
}

TEST_F(TransferRequestsTest, TheOfferAndThePairingConfirmationWaitForThePeersUser) {
  // The peer answers after a pause that other requests would not sit through.
  ScriptedPeer slow([](PeerConnection& c) {
    // 1500 ms lies between the two timeouts below: longer than the 500 ms for ordinary requests,
    // shorter than the 5 s for decisions. So offer and pairConfirm succeed while info, against the
    // same script, times out.
    c.waitForClose(1500ms);
    if (c.request().target == "/v2/pair/confirm") c.reply(200, R"({"accepted":true,"token":"t","name":"P","platform":"ios"})");
    else c.reply(200, R"({"transferId":"t1"})");
  });
  ClientTimeouts timeouts;
  timeouts.request = 500ms;
  timeouts.decision = 5s;
  VeltoClient patient(main.runtime, client.me(), timeouts);
  EXPECT_TRUE(run([&] { return patient.offer(slow.address(), slow.id(), std::nullopt, {OfferItem::makeText("a", "b")}); }).value);
  const VeltoClient::PairingSession session{"s", "n1", "n2", "c", "0000"};
  EXPECT_TRUE(run([&] { return patient.pairConfirm(slow.address(), slow.id(), identity, session, "mine"); }).value);
  EXPECT_TRUE(run([&] { return patient.info(slow.address(), slow.id()); }).failedWith(E(E::timedOut)));
  // By default they wait out the peer's own decision time-out and more.
  EXPECT_GT(ClientTimeouts{}.decision, std::chrono::milliseconds(Velto::decisionTimeout));
}

// Both an error status and a peer that cannot be reached count as success, so a caller has no
// failure to handle.
TEST_F(TransferRequestsTest, CancellingATransferNeverFails) {
  ScriptedPeer unknown([](PeerConnection& c) { c.reply(404, R"({"error":"not_found"})"); });
  EXPECT_TRUE(run([&] { return client.cancelTransfer(unknown.address(), unknown.id(), std::nullopt, "t1"); }).value);
  EXPECT_EQ(methods(unknown), std::vector<std::string>{"DELETE /v1/transfers/t1"});
  // Port 1 takes the part of a peer that is gone, on the assumption that nothing listens there;
  // the pin plays no role.
  EXPECT_TRUE(run([&] { return client.cancelTransfer(HostPort{"127.0.0.1", 1}, unknown.id(), std::nullopt, "t1"); }).value);
}

}  // namespace
}  // namespace velto::testing
