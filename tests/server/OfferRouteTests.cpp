#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "PeerFixture.hpp"
#include "kit/VeltoHeader.hpp"
#include "platform/Ascii.hpp"

namespace velto::testing {
namespace {

class OfferRouteTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    start();
  }

  std::optional<HTTPReply> offerWith(const Headers& headers, const Json& body) {
    return connect()->roundTrip(post("/v1/transfers", body, headers));
  }

  static Json offerJSON(const std::vector<OfferItem>& items) { return toJSON(TransferOffer{items}); }

  TestPeer peer;
  const std::vector<OfferItem> textOnly{OfferItem::makeText("t", "hello")};
};

// The application bounds the questions that wait for its user: an offer takes a place once it
// is read whole, by the address it comes from unless its sender showed a token, and one
// without a place is declined.
class OfferAdmissionTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    hooks_.mayAsk = [this](const ReceiverHooks::Asker& asker, std::string_view) -> std::shared_ptr<const void> {
      std::lock_guard guard(lock_);
      asked.emplace_back(asker.key, asker.paired);
      if (asker.key == refused) return nullptr;
      auto given = std::make_shared<int>(0);
      place = given;
      return given;
    };
    hooks_.hasRoom = [this](const ReceiverHooks::Asker& asker) {
      std::lock_guard guard(lock_);
      return asker.key != full;
    };
    // On both stacks, as the application listens: an IPv4 peer is still named by its IPv4 address.
    start(0, "::");
  }
  std::string offerBody() const { return toJSON(TransferOffer{{OfferItem::makeText("t", "hi")}}).dump(); }
  std::optional<HTTPReply> offerAs(const TestPeer& sender) {
    return connect()->roundTrip(httpRequest("POST", "/v1/transfers", sender.headers(), offerBody()));
  }
  std::vector<std::pair<std::string, bool>> askedSoFar() {
    std::lock_guard guard(lock_);
    return asked;
  }

  std::mutex lock_;
  std::vector<std::pair<std::string, bool>> asked;
  std::string refused;
  std::string full;
  std::weak_ptr<const void> place;
};

TEST_F(OfferAdmissionTest, AnOfferTakesAPlaceOnceReadWholeByAddressUnlessItsSenderShowedAToken) {
  TestPeer stranger, paired, autoPaired;
  {
    std::lock_guard guard(lock_);
    refused = "127.0.0.1";
  }
  const auto declined = offerAs(stranger);
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 403);
  EXPECT_EQ(declined->error(), "declined");
  EXPECT_EQ(declined->header("Connection"), "keep-alive") << "its body was read whole before it asked";
  EXPECT_TRUE(offers.prompts().empty());

  {
    std::lock_guard guard(lock_);
    refused.clear();
  }
  offers.setAutoAnswer(OfferDecision::accept);
  const auto accepted = offerAs(stranger);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(offers.prompts().size(), 1u);
  const auto handed = offers.places();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_TRUE(!handed[0].owner_before(place) && !place.owner_before(handed[0]))
      << "the question is handed the place taken for it, not left to take one anew";
  EXPECT_TRUE(place.expired()) << "the place is given back once the question is answered";

  // A paired device that shows its token is counted by its id; one accepted at once by none.
  addKnown(paired, KnownPolicy::ask);
  addKnown(autoPaired, KnownPolicy::autoAccept);
  EXPECT_TRUE(offer(paired, {OfferItem::makeText("t", "hi")}));
  EXPECT_TRUE(offer(autoPaired, {OfferItem::makeText("t", "hi")}));
  // Claiming the paired device's id without its token is a stranger's offer.
  const auto impostor =
      connect()->roundTrip(httpRequest("POST", "/v1/transfers", paired.headers("not-its-token"), offerBody()));
  EXPECT_EQ(statusOf(impostor), 200);
  const std::vector<std::pair<std::string, bool>> expected{
      {"127.0.0.1", false}, {"127.0.0.1", false}, {paired.id(), true}, {"127.0.0.1", false}};
  EXPECT_EQ(askedSoFar(), expected);
}

// A pairing is not made yet: its question is counted by the address it comes from, once its
// proof holds.
TEST_F(OfferAdmissionTest, APairingTakesItsPlaceByAddress) {
  TestPeer newcomer;
  {
    std::lock_guard guard(lock_);
    refused = "127.0.0.1";
  }
  const auto declined = pair(newcomer);
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 403);
  EXPECT_EQ(declined->error(), "declined");
  EXPECT_TRUE(pairings.prompts().empty());
  {
    std::lock_guard guard(lock_);
    refused.clear();
  }
  EXPECT_EQ(statusOf(pair(newcomer)), 200);
  const std::vector<std::pair<std::string, bool>> expected{{"127.0.0.1", false}, {"127.0.0.1", false}};
  EXPECT_EQ(askedSoFar(), expected);
}

// An address whose questions fill its places has its next offer refused before it is read; a
// paired device that shows its token is not asked about room at all.
TEST_F(OfferAdmissionTest, AnAddressWithoutRoomIsDeclinedUnread) {
  TestPeer stranger, paired;
  {
    std::lock_guard guard(lock_);
    full = "127.0.0.1";
  }
  const auto declined = offerAs(stranger);
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 403);
  EXPECT_EQ(declined->error(), "declined");
  EXPECT_EQ(declined->header("Connection"), "close") << "its body was never read";
  EXPECT_TRUE(askedSoFar().empty());

  offers.setAutoAnswer(OfferDecision::accept);
  addKnown(paired, KnownPolicy::ask);
  EXPECT_TRUE(offer(paired, {OfferItem::makeText("t", "hi")}));
}

// An offer whose body trickles holds no place while it comes: a question is counted only when
// there is one to ask.
TEST_F(OfferAdmissionTest, AnOfferStillArrivingHoldsNoPlace) {
  TestPeer slow, quick;
  offers.setAutoAnswer(OfferDecision::accept);
  const auto body = offerBody();
  auto trickling = connect();
  ASSERT_TRUE(trickling->send(httpRequest("POST", "/v1/transfers", slow.headers(), "", std::int64_t(body.size())) +
                              body.substr(0, body.size() / 2)));
  EXPECT_TRUE(offer(quick, {OfferItem::makeText("t", "hi")}));
  EXPECT_EQ(askedSoFar().size(), 1u) << "only the offer read whole was counted";

  ASSERT_TRUE(trickling->send(body.substr(body.size() / 2)));
  const auto reply = trickling->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(askedSoFar().size(), 2u);
}

TEST_F(OfferRouteTest, OfferThatCannotBeTakenIsRefused) {
  std::vector<OfferItem> tooMany;
  for (int i = 0; i <= 10'000; ++i) tooMany.push_back(OfferItem::makeText(std::to_string(i), ""));
  auto sizeless = OfferItem::makeFile("f", "a.bin", 1, "");
  sizeless.size.reset();
  struct Case {
    std::string what;
    Json body;
  };
  const Case cases[] = {
      {"no items", offerJSON({})},
      {"more than 10,000 items", offerJSON(tooMany)},
      {"a file without a size", offerJSON({OfferItem::makeText("t", "x"), sizeless})},
      {"an item id used twice", offerJSON({OfferItem::makeFile("same", "a", 1, ""), OfferItem::makeText("same", "b")})},
      {"an empty item id", offerJSON({OfferItem::makeText("", "b")})},
      {"not an offer", Json{{"items", "none"}}},
  };
  for (const auto& c : cases) {
    const auto reply = offerWith(peer.headers(), c.body);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->status, 400) << c.what;
    EXPECT_EQ(reply->error(), "bad_request") << c.what;
    EXPECT_EQ(reply->header("Connection"), "keep-alive") << c.what;
  }
  EXPECT_TRUE(offers.prompts().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(OfferRouteTest, TenThousandItemsPass) {
  addKnown(peer, KnownPolicy::autoAccept);
  std::vector<OfferItem> items;
  for (int i = 0; i < 10'000; ++i) items.push_back(OfferItem::makeText(std::to_string(i), ""));
  std::optional<HTTPReply> reply;
  EXPECT_TRUE(offer(peer, items, &reply)) << (reply ? reply->body : "no reply");
}

TEST_F(OfferRouteTest, ReceivingOffRefusesOffersButReadsTheBodyFirst) {
  setSettings([](ReceiveSettings& settings) { settings.receiving = false; });
  addKnown(peer, KnownPolicy::autoAccept);
  auto refused = offerWith(peer.headers(), offerJSON(textOnly));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->error(), "not_receiving");
  auto garbled = connect()->roundTrip(httpRequest("POST", "/v1/transfers", peer.headers(), "{not json"));
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->status, 400);
  EXPECT_EQ(garbled->error(), "bad_request");
}

TEST_F(OfferRouteTest, ClaimingABlockedDeviceIsDeclinedWithoutAnyToken) {
  addKnown(peer, KnownPolicy::autoAccept, true);
  const std::string upper = Ascii::uppercase(peer.id());
  const auto declined = offerWith({{"X-Velto-Id", upper}}, offerJSON(textOnly));
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 403);
  EXPECT_EQ(declined->error(), "declined");
  EXPECT_TRUE(offers.prompts().empty());

  // An empty id claims nothing: the offer goes to the user.
  offers.setAutoAnswer(OfferDecision::accept);
  const auto asked = offerWith({{"X-Velto-Id", ""}}, offerJSON(textOnly));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, 200);
  EXPECT_EQ(offers.prompts().size(), 1u);
}

TEST_F(OfferRouteTest, OnlyMineDeclinesEveryoneWhoDoesNotAuthenticate) {
  setSettings([](ReceiveSettings& settings) { settings.unknownPolicy = UnknownPolicy::onlyMine; });
  addKnown(peer, KnownPolicy::autoAccept);
  for (const auto& headers : {Headers{}, peer.headers("wrong token"), Headers{{"X-Velto-Id", peer.id()}}}) {
    const auto declined = offerWith(headers, offerJSON(textOnly));
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->status, 403);
    EXPECT_EQ(declined->error(), "declined");
  }
  EXPECT_TRUE(offers.prompts().empty());
  EXPECT_TRUE(offer(peer, textOnly));
}

TEST_F(OfferRouteTest, EffectivePolicyOfAPairedSenderDecidesWhetherTheUserIsAsked) {
  offers.setAutoAnswer(OfferDecision::accept);
  struct Case {
    std::optional<KnownPolicy> override;
    KnownPolicy knownPolicy;
    bool asked;
  };
  const Case cases[] = {
      {std::nullopt, KnownPolicy::autoAccept, false},
      {std::nullopt, KnownPolicy::ask, true},
      {KnownPolicy::ask, KnownPolicy::autoAccept, true},
      {KnownPolicy::autoAccept, KnownPolicy::ask, false},
  };
  for (const auto& c : cases) {
    setSettings([&](ReceiveSettings& settings) { settings.knownPolicy = c.knownPolicy; });
    addKnown(peer, c.override);
    const auto before = offers.prompts().size();
    EXPECT_TRUE(offer(peer, textOnly));
    EXPECT_EQ(offers.prompts().size() - before, c.asked ? 1u : 0u);
  }
}

TEST_F(OfferRouteTest, UnpairedSenderIsShownAsItPresentsItself) {
  offers.setAutoAnswer(OfferDecision::acceptAndAdd);
  addKnown(peer, KnownPolicy::autoAccept);  // paired, but this request brings a wrong token
  const std::string longName(150, 'n');
  Headers headers = peer.headers("wrong");
  headers[1].second = VeltoHeader::encodeName(longName);
  headers[2].second = "beos";
  const auto items = std::vector<OfferItem>{OfferItem::makeText("t", "hi"), OfferItem::makeURL("u", "https://x.test/")};
  const auto accepted = offerWith(headers, offerJSON(items));
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 200);

  const auto prompt = offers.prompts().at(0);
  EXPECT_EQ(prompt.sender.id, peer.id());
  EXPECT_FALSE(prompt.sender.isKnown());
  EXPECT_EQ(prompt.sender.name, std::string(100, 'n'));
  EXPECT_EQ(prompt.sender.platform, std::nullopt);
  EXPECT_EQ(prompt.items, items);
  ASSERT_TRUE(waitForEvents(5));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"transferAccepted", "textReceived", "urlReceived",
                                                    "addDeviceRequested", "transferFinished"}));
  EXPECT_EQ(eventsOf<ReceiverEvent::AddDeviceRequested>()[0].sender, prompt.sender);

  // A malformed escape is taken as it came; a known device's platform fills in for an unknown one.
  headers = peer.headers();
  headers[1].second = "50%zz off";
  headers[2].second = "beos";
  const auto known = offerWith(headers, offerJSON(items));
  ASSERT_TRUE(known);
  ASSERT_TRUE(waitForEvents(9));
  const auto sender = eventsOf<ReceiverEvent::TransferAccepted>().at(1).info.sender;
  EXPECT_EQ(sender.name, "50%zz off");
  EXPECT_EQ(sender.platform, DevicePlatform::android);
  EXPECT_TRUE(sender.isKnown());
  // Accept and add means a plain accept for a paired sender.
  EXPECT_EQ(eventsOf<ReceiverEvent::AddDeviceRequested>().size(), 1u);
}

// What could hide or disguise text goes from the sender's name and the file names before
// anything shows them: a newline, a right-to-left override, a zero-width space.
TEST_F(OfferRouteTest, NamesAndFileNamesLoseControlAndFormatCharacters) {
  offers.setAutoAnswer(OfferDecision::accept);
  Headers headers = peer.headers();
  headers[1].second = VeltoHeader::encodeName("Den\u202E\nenohp\u200B");
  const auto items = std::vector<OfferItem>{OfferItem::makeFile("f", "rlo\u202Etxt.sh", 3, "text/plain"),
                                            OfferItem::makeFile("g", "\U0001F469\u200D\U0001F4BB.png", 3, "image/png")};
  const auto accepted = offerWith(headers, offerJSON(items));
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 200);
  const auto prompt = offers.prompts().at(0);
  EXPECT_EQ(prompt.sender.name, "Denenohp");
  ASSERT_EQ(prompt.items.size(), 2u);
  EXPECT_EQ(prompt.items[0].name, "rlotxt.sh");
  EXPECT_EQ(prompt.items[1].name, "\U0001F469\u200D\U0001F4BB.png");
}

TEST_F(OfferRouteTest, TextsAndLinksArriveAsEventsAndTheTransferIsOverAtOnce) {
  addKnown(peer, KnownPolicy::autoAccept);
  const auto id = offer(peer, {OfferItem::makeURL("u1", "https://a.test/"), OfferItem::makeText("t1", "first"),
                               OfferItem::makeText("t2", "second")});
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 36u);
  ASSERT_TRUE(waitForEvents(5));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"transferAccepted", "urlReceived", "textReceived", "textReceived",
                                                    "transferFinished"}));
  EXPECT_EQ(eventsOf<ReceiverEvent::URLReceived>()[0].url, "https://a.test/");
  EXPECT_EQ(eventsOf<ReceiverEvent::TextReceived>()[1].text, "second");
  EXPECT_EQ(eventsOf<ReceiverEvent::TextReceived>()[1].transferID, *id);
  EXPECT_EQ(eventsOf<ReceiverEvent::TransferFinished>()[0].transferID, *id);
  EXPECT_EQ(server_->activeTransferCount(), 0);

  // Nothing of it stays to upload or cancel.
  const auto upload = this->upload(peer, *id, "t1", "x");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 404);
  const auto cancel = connect()->roundTrip(httpRequest("DELETE", "/v1/transfers/" + *id));
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->status, 404);
}

TEST_F(OfferRouteTest, DeclinedOfferLeavesNothing) {
  offers.setAutoAnswer(OfferDecision::decline);
  std::optional<HTTPReply> reply;
  EXPECT_FALSE(offer(peer, {OfferItem::makeFile("f", "a", 3, "")}, &reply));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403);
  EXPECT_EQ(reply->error(), "declined");
  EXPECT_EQ(server_->activeTransferCount(), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(OfferRouteTest, HugeStatedSizesAddUpWithoutOverflow) {
  offers.setAutoAnswer(OfferDecision::decline);
  const auto largest = std::numeric_limits<std::int64_t>::max();
  offer(peer, {OfferItem::makeFile("a", "a", largest, ""), OfferItem::makeFile("b", "b", largest, "")});
  ASSERT_EQ(offers.prompts().size(), 1u);
  EXPECT_EQ(offers.prompts()[0].totalSize(), largest);
}

TEST_F(OfferRouteTest, AcceptanceThatNeverReachedThePeerRecordsNothing) {
  addKnown(peer, KnownPolicy::autoAccept);
  const auto offered = offerJSON({OfferItem::makeFile("f", "a", 3, ""), OfferItem::makeText("t", "x")});
  const auto unwritten = routeDirectly("POST", "/v1/transfers", peer.headers(), json::encode(offered));
  ASSERT_EQ(unwritten.response.status, 200);
  runAfterWrite(unwritten, false);
  EXPECT_EQ(server_->activeTransferCount(), 0);
  EXPECT_TRUE(events().empty());
  const auto outcome = routeDirectly("POST", "/v1/transfers", peer.headers(), json::encode(offered));
  runAfterWrite(outcome, true);
  EXPECT_EQ(server_->activeTransferCount(), 1);
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"transferAccepted", "textReceived", "activeTransfersChanged"}));
}

// A paired device whose offers are accepted at once, with a bug or stolen: its unfinished
// transfers are bounded in number and in files, and so are all devices' together. An offer past
// a bound is declined, as any sender understands, and told once in the log; another device is
// served, and a transfer that ends makes room.
TEST_F(OfferRouteTest, APairedDevicesUnfinishedTransfersAreBounded) {
  server_->stop();
  server_.reset();
  options_.transferBounds = TransferBounds{.transfersPerDevice = 2, .filesPerDevice = 3, .transfers = 3, .files = 100};
  start();
  LogCapture log("receiver");
  TestPeer other, third;
  addKnown(peer, KnownPolicy::autoAccept);
  addKnown(other, KnownPolicy::autoAccept);
  addKnown(third, KnownPolicy::autoAccept);
  const auto files = [](int count) {
    std::vector<OfferItem> items{OfferItem::makeText("t", "hi")};
    for (int i = 0; i < count; ++i) items.push_back(OfferItem::makeFile("f" + std::to_string(i), "a", 1, ""));
    return offerJSON(items);
  };
  const auto statusFrom = [&](const TestPeer& from, const Json& body) { return statusOf(offerWith(from.headers(), body)); };
  const auto first = offerWith(peer.headers(), files(1));
  ASSERT_EQ(statusOf(first), 200);
  EXPECT_EQ(statusFrom(peer, files(3)), 403) << "files of one device";
  EXPECT_EQ(statusFrom(peer, files(2)), 200);
  const auto refused = offerWith(peer.headers(), files(1));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), "declined") << "transfers of one device";
  EXPECT_EQ(statusFrom(peer, offerJSON(textOnly)), 200) << "texts and links hold nothing";
  EXPECT_EQ(statusFrom(other, files(1)), 200) << "another device";
  EXPECT_EQ(statusFrom(third, files(1)), 403) << "transfers of all";
  EXPECT_TRUE(log.contains("refused an offer of 3 files from device " + peer.id() + ": its share held"));

  const std::string id = first->json()["transferId"];
  EXPECT_EQ(statusOf(connect()->roundTrip(httpRequest("DELETE", "/v1/transfers/" + id, peer.headers()))), 204);
  EXPECT_EQ(statusFrom(third, files(1)), 200) << "a transfer that ended made room";
  EXPECT_EQ(server_->activeTransferCount(), 3);
}

// Devices without a token offer 7,000 files each, from three addresses, while their transfers
// may hold 20,000 files together: the room of each offer that the person is asked about is
// reserved before asking, so whatever the person accepts is accepted, and the offer that would
// pass the bound is declined before anyone is asked. A declined offer gives its room back.
TEST_F(OfferRouteTest, WhatThePersonIsAskedToAcceptIsReservedBeforeAsking) {
  server_->stop();
  server_.reset();
  options_.transferBounds.strangersFiles = 20'000;
  start();
  offers.setAutoAnswer(std::nullopt);
  std::vector<OfferItem> items;
  for (int i = 0; i < 7'000; ++i) items.push_back(OfferItem::makeFile("f" + std::to_string(i), "a", 1, ""));
  const auto body = post("/v1/transfers", offerJSON(items), peer.headers());
  const auto from = [&](int i) {
    return std::make_unique<TLSTestClient>(port_, TLSTestClient::Options{.source = "127.0.0." + std::to_string(i + 2)});
  };
  std::vector<std::unique_ptr<TLSTestClient>> asked;
  for (int i = 0; i < 2; ++i) {
    asked.push_back(from(i));
    ASSERT_TRUE(asked.back()->send(body));
    ASSERT_TRUE(offers.waitForPrompts(asked.size(), 60s));
  }
  // Its body takes a while to read on a busy machine; it is answered as soon as it is read.
  const auto third = from(2)->roundTrip(body, 60s);
  ASSERT_TRUE(third) << "answered before anyone is asked";
  EXPECT_EQ(third->error(), "declined");
  EXPECT_EQ(offers.prompts().size(), 2u) << "nobody was asked about it";

  offers.answer(0, OfferDecision::accept);
  offers.answer(1, OfferDecision::accept);
  std::vector<std::string> ids;
  for (auto& client : asked) {
    const auto reply = client->read();
    ASSERT_EQ(statusOf(reply), 200) << "what the person accepted is accepted";
    ids.push_back(reply->json()["transferId"]);
  }
  EXPECT_EQ(server_->activeTransferCount(), 2);

  // With room for one more: one declined gives its room back, so the next is asked about.
  ASSERT_TRUE(server_->transfers().remove(ids[0]));
  auto declined = from(0);
  ASSERT_TRUE(declined->send(body));
  ASSERT_TRUE(offers.waitForPrompts(3, 60s));
  offers.answer(2, OfferDecision::decline);
  EXPECT_EQ(declined->read()->error(), "declined");
  auto next = from(2);
  ASSERT_TRUE(next->send(body));
  EXPECT_TRUE(offers.waitForPrompts(4, 60s));
  offers.answer(3, OfferDecision::accept);
  EXPECT_EQ(statusOf(next->read()), 200);
}

// A sender without a token holds the room of its offers while the person is asked, for as long
// as the question waits: one address may hold one offer of the largest size, so one that offers
// twice 10,000 files has its second declined before anyone is asked, and another address's
// offer is still asked about.
TEST_F(OfferRouteTest, OneAddressCannotKeepAnotherStrangersOfferFromBeingAsked) {
  LogCapture log("receiver");
  offers.setAutoAnswer(std::nullopt);
  std::vector<OfferItem> items;
  for (int i = 0; i < 10'000; ++i) items.push_back(OfferItem::makeFile("f" + std::to_string(i), "a", 1, ""));
  const auto offerBody = offerJSON(items);
  const auto from = [&](const char* source, const TestPeer& sender) {
    auto client = std::make_unique<TLSTestClient>(port_, TLSTestClient::Options{.source = source});
    EXPECT_TRUE(client->send(post("/v1/transfers", offerBody, sender.headers())));
    return client;
  };
  TestPeer other;
  const auto first = from("127.0.0.2", peer);
  // A body of 10,000 items takes a while to read on a busy machine; each is answered, or asked
  // about, as soon as it is read.
  ASSERT_TRUE(offers.waitForPrompts(1, 60s));
  const auto second = from("127.0.0.2", peer)->read(60s);
  EXPECT_EQ(second ? second->error() : "none: it was asked about", "declined") << "answered before anyone is asked";
  EXPECT_TRUE(log.contains("refused an offer of 10000 files from 127.0.0.2 (no token): its share held 1 of 32 "
                           "transfers and 10000 of 10000 files"));

  const auto another = from("127.0.0.3", other);
  ASSERT_TRUE(offers.waitForPrompts(2, 60s)) << "another address's offer is asked about";
  EXPECT_EQ(offers.prompts()[1].sender.id, other.id());
  offers.answer(1, OfferDecision::accept);
  EXPECT_EQ(statusOf(another->read()), 200);
  offers.answer(0, OfferDecision::decline);
  const auto declined = first->read();
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->error(), "declined");
}

// A paired device's bodies take room as their bytes arrive, never for the length they announce,
// within a share of their own: past it a body is declined unread, while another device's is
// read.
TEST_F(OfferRouteTest, APairedDevicesBodiesAreBoundedAsTheyArrive) {
  server_->stop();
  server_.reset();
  options_.pairedBodyBytesPerDevice = 512 * 1024;
  options_.pairedBodyBytes = 1024 * 1024;
  start();
  LogCapture log("receiver");
  TestPeer other;
  addKnown(peer, KnownPolicy::autoAccept);
  addKnown(other, KnownPolicy::autoAccept);
  const auto held = [&] { return server_->pairedBodies().held(); };
  const std::string part(150'000, ' ');
  const auto head = [](const TestPeer& from) {
    return httpRequest("POST", "/v1/transfers", from.headers(), "", 1'000'000);
  };
  std::vector<std::unique_ptr<TLSTestClient>> sending;
  for (int i = 0; i < 2; ++i) {
    const auto before = held();
    sending.push_back(connect());
    ASSERT_TRUE(sending.back()->send(head(peer) + part));
    ASSERT_TRUE(waitUntil([&] { return held() >= before + part.size(); })) << i;
  }
  EXPECT_LE(held(), 2 * 2 * part.size()) << "the announced 1,000,000 bytes are not taken";
  auto past = connect();
  ASSERT_TRUE(past->send(head(peer) + part));
  const auto refused = past->read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->error(), "declined");
  EXPECT_TRUE(log.contains("request bodies from paired devices hold"));
  EXPECT_EQ(statusOf(offerWith(other.headers(), offerJSON(textOnly))), 200) << "another device's body is read";
  sending.clear();
  EXPECT_TRUE(waitUntil([&] { return held() == 0; }));
}

class OfferWaitTest : public OfferRouteTest {
 protected:
  void SetUp() override {
    options_.decisionTimeout = std::chrono::milliseconds(300);
    OfferRouteTest::SetUp();
  }
};

TEST_F(OfferWaitTest, NoDecisionInTimeIsATimeOutThatClosesTheConnection) {
  auto client = connect();
  const auto reply = client->roundTrip(post("/v1/transfers", offerJSON(textOnly), peer.headers()));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 408);
  EXPECT_EQ(reply->error(), "timeout");
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_EQ(offers.withdrawn(), 1);
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace velto::testing
