#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include <asio/thread_pool.hpp>

#include "AsyncTestSupport.hpp"
#include "DecisionDesk.hpp"
#include "ServerFixture.hpp"
#include "TestPeer.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto::testing {

// A receiver with decision desks for both prompts and a save hook into a downloads folder of
// its own, and the requests of a test peer.
class PeerFixture : public ServerFixture {
 protected:
  void SetUp() override {
    hooks_.decidePairing = pairings.hook();
    hooks_.decideOffer = offers.hook();
    hooks_.saveFile = ReceiverHooks::saveInto(downloads(), saves_.get_executor());
  }

  std::filesystem::path downloads() const { return folder_.path() / "Downloads"; }

  // Pairs the peer through both routes; the user's answer comes from the pairing desk.
  std::optional<HTTPReply> pair(TestPeer& peer) {
    auto client = connect();
    TestPeer::Pairing pairing;
    const auto started = peer.start(*client, pairing);
    if (!started || started->status != 200) return started;
    auto confirmed = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
    if (confirmed && confirmed->status == 200) peer.keepToken(*confirmed);
    return confirmed;
  }

  // A paired device in the store, without going through pairing.
  KnownDevice addKnown(TestPeer& peer, std::optional<KnownPolicy> policy = std::nullopt, bool blocked = false) {
    peer.token = VeltoCrypto::randomToken();
    KnownDevice device(peer.id(), "Stored Name", DevicePlatform::android, *peer.token, peer.tokenForReceiver, policy,
                       blocked, Date::now());
    knownDevices_->upsert(device);
    return device;
  }

  // Offers the items as the peer; the transfer id when accepted.
  std::optional<std::string> offer(const TestPeer& peer, const std::vector<OfferItem>& items,
                                   std::optional<HTTPReply>* reply = nullptr) {
    auto answer = connect()->roundTrip(post("/v1/transfers", toJSON(TransferOffer{items}), peer.headers()));
    if (reply) *reply = answer;
    if (!answer || answer->status != 200) return std::nullopt;
    return answer->json().value("transferId", "");
  }

  // A connection from the address `source` to the receiver at `host_`.
  std::unique_ptr<TLSTestClient> connectFrom(const std::string& source) {
    return std::make_unique<TLSTestClient>(port_, TLSTestClient::Options{.host = host_, .source = source});
  }

  std::optional<HTTPReply> upload(TLSTestClient& client, const TestPeer& peer, const std::string& transferID,
                                  const std::string& itemID, const std::string& content) {
    return client.roundTrip(
        httpRequest("PUT", "/v1/transfers/" + transferID + "/files/" + itemID, peer.headers(), content,
                    static_cast<std::int64_t>(content.size())));
  }
  std::optional<HTTPReply> upload(const TestPeer& peer, const std::string& transferID, const std::string& itemID,
                                  const std::string& content) {
    return upload(*connect(), peer, transferID, itemID, content);
  }

  // An upload of the transfer has begun: the receiver took the item and made its part file.
  bool uploadBegan(const std::string& transferID) const { return !namesIn(incoming() / transferID).empty(); }
  // The item may be uploaded again: it is pending in its transfer. A look that changes
  // nothing, so that a test of the transfer's idleness sees what the receiver alone did.
  bool mayUploadAgain(const std::string& transferID, const std::string& itemID) const {
    return server_->transfers().fileState(transferID, itemID) == Transfer::FileState::pending;
  }

  // The status of a reply; 0 when none came.
  static int statusOf(const std::optional<HTTPReply>& reply) { return reply ? reply->status : 0; }

  static bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Routes one request that never touches the network: its body comes in one piece and its
  // connection never closes. The answer is not written anywhere.
  RouteOutcome routeDirectly(const std::string& method, const std::string& target, const Headers& headers,
                             const std::optional<std::string>& body) {
    RequestContext context;
    context.head.method = method;
    context.head.target = target;
    context.head.headers = headers;
    context.channel = std::make_shared<ScriptedChannel>();
    ScriptedInbound inbound;
    if (body) inbound.body(*body);
    inbound.end();
    return runAwaitable(server_->route(context, inbound));
  }

  // Runs an outcome's after-write action as the connection loop does once it wrote the answer
  // (or failed to).
  static void runAfterWrite(const RouteOutcome& outcome, bool written) {
    runAwaitable([](auto action, bool done) -> asio::awaitable<int> {
      co_await action(done);
      co_return 0;
    }(outcome.afterWrite, written));
  }

  // The events of one case, in order.
  template <class Event>
  std::vector<Event> eventsOf() {
    std::vector<Event> found;
    for (const auto& event : events())
      if (const auto* match = std::get_if<Event>(&event.value)) found.push_back(*match);
    return found;
  }

  static std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }

  // Where `connectFrom` finds the receiver: a test that listens elsewhere changes it.
  std::string host_ = "127.0.0.1";
  // Saves run here, off the receiver's loops, as the application's do.
  asio::thread_pool saves_{1};
  DecisionDesk<PairPrompt, PairDecision> pairings{PairDecision{true, true}, PairDecision{true, true}};
  DecisionDesk<OfferPrompt, OfferDecision> offers{std::nullopt, OfferDecision::accept};
};

}  // namespace velto::testing
