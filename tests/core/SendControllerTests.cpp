#include <fstream>

#include "CoreFixture.hpp"
#include "core/SendController.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
using StateKind = SendState::Kind;

class SendControllerTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    sender = std::make_unique<SendController>(*core);
    sender->onSent = [this](const SentRecord& record) { sent.push_back(record); };
  }
  void TearDown() override {
    sender.reset();
    strangerReceiver.reset();
    CoreFixture::TearDown();
  }

  // Follows one device's state: each value told, consecutive repeats folded.
  void follow(const std::string& id) {
    followed = sender->states().subscribe([this, id](const auto&) {
      const auto now = sender->state(id);
      if (seen.empty() || !(seen.back() == now)) seen.push_back(now);
    });
  }
  std::vector<StateKind> kinds() const {
    std::vector<StateKind> out;
    for (const auto& state : seen) out.push_back(state.kind);
    return out;
  }

  // A device that is not paired, in view, whose user answers offers when the test says.
  TestReceiver& stranger() {
    strangerReceiver = std::make_unique<TestReceiver>("Stranger", /*offersWait=*/true);
    advertise(*strangerReceiver);
    nearby(*strangerReceiver);
    return *strangerReceiver;
  }

  // Starts a send; its outcome is in `finishes`.
  void send(const std::string& id, std::vector<OutgoingItem> items = {OutgoingItem::makeText("hello")}) {
    sender->send(std::move(items), id, "Phone", [this](const std::optional<VeltoClientError>& error) {
      finishes.push_back(error);
    });
  }
  bool finished(std::size_t count) {
    return main.runUntil([&] { return finishes.size() >= count; });
  }

  std::unique_ptr<TestReceiver> strangerReceiver;
  std::unique_ptr<SendController> sender;
  std::vector<SentRecord> sent;
  std::vector<std::optional<VeltoClientError>> finishes;
  std::vector<SendState> seen;
  Subscription followed;
};

const VeltoClientError cancelled(VeltoClientError::cancelled);

TEST_F(SendControllerTest, ASuccessfulSendGoesThroughEveryStateAndBackToIdleAfterThreeSeconds) {
  TestReceiver receiver("Phone");
  const auto record = pairWith(receiver);
  const auto file = root() / "photo.jpg";
  std::ofstream(file, std::ios::binary) << std::string(300'000, 'x');
  const std::vector<OutgoingItem> items{OutgoingItem::makeText("hello"), OutgoingItem::makeFile(file)};
  follow(record.id);
  // Browsing long enough to have found the receiver, without it in view: its last address
  // serves at once.
  core->browser().hold();
  main.advance(VeltoCore::lookUpTimeout);

  send(record.id, items);
  EXPECT_EQ(sender->state(record.id), SendState::connecting());
  EXPECT_TRUE(sender->anyActive());
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(finishes[0], std::nullopt);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (SentRecord{"Phone", items}));
  EXPECT_EQ(sender->state(record.id), SendState::done());
  EXPECT_FALSE(sender->anyActive());
  // Sent with the stored token: the receiver knew the sender. Its report may come just after
  // the sender heard the answer.
  EXPECT_TRUE(main.runUntil([&] { return receiver.reported("transferFinished"); }));

  main.advance(SendController::doneShownFor - 1ms);
  EXPECT_EQ(sender->state(record.id), SendState::done());
  main.advance(1ms);
  EXPECT_EQ(sender->state(record.id), SendState::idle());
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(kinds().front(), StateKind::connecting);
  EXPECT_EQ(seen[1], SendState::waiting());
  EXPECT_EQ(seen[2], SendState::sending(0));
  EXPECT_EQ(seen[seen.size() - 3], SendState::sending(1));
  EXPECT_EQ(seen[seen.size() - 2], SendState::done());
  EXPECT_EQ(seen.back(), SendState::idle());
  for (std::size_t i = 3; i + 2 < seen.size(); ++i) EXPECT_EQ(seen[i].kind, StateKind::sending);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(finishes.size(), 1u);
  core->browser().release(0ms);
}

TEST_F(SendControllerTest, ABusyDeviceIgnoresSendsAndAFailedOneStartsAgain) {
  auto& receiver = stranger();
  const auto id = receiver.identity.id;
  follow(id);

  send(id);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  ASSERT_TRUE(main.runUntil([&] { return sender->state(id) == SendState::waiting(); }));
  send(id);  // ignored: no second offer, no second finish
  receiver.answerOffer(OfferDecision::decline);
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(finishes[0], VeltoClientError(VeltoClientError::declined));
  EXPECT_EQ(sender->state(id), SendState::failed(VeltoClientError(VeltoClientError::declined).description()));
  EXPECT_FALSE(sender->anyActive());
  EXPECT_TRUE(sent.empty());
  // A text-only send: its progress has nothing to count and shows as whole.
  send(id);
  EXPECT_EQ(sender->state(id), SendState::connecting());
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  receiver.answerOffer(OfferDecision::accept);
  ASSERT_TRUE(finished(2));
  EXPECT_EQ(finishes.size(), 2u);
  EXPECT_EQ(finishes[1], std::nullopt);
  EXPECT_EQ(kinds(), (std::vector{StateKind::connecting, StateKind::waiting, StateKind::failed, StateKind::connecting,
                                  StateKind::waiting, StateKind::sending, StateKind::sending, StateKind::done}));
  EXPECT_EQ(seen[5], SendState::sending(0));
  EXPECT_EQ(seen[6], SendState::sending(1));
}

TEST_F(SendControllerTest, FailuresBeforeTheSendSayWhatTheUserCanDo) {
  struct Case {
    const char* what;
    std::optional<DevicePlatform> paired;  // none: a device that is not paired
    std::optional<std::string> localName;
    bool stored;  // a last address
    bool listed;  // browsed, but its endpoint never resolves
    std::string text;
  };
  const Case cases[] = {
      {"a paired iPhone that is not in view", DevicePlatform::ios, "Den's iPhone", true, false, "Open Velto on Den's iPhone"},
      {"a paired iPhone whose address does not resolve", DevicePlatform::ios, std::nullopt, true, true, "Open Velto on Phone"},
      {"a paired phone without an address", DevicePlatform::android, std::nullopt, false, false, "Not reachable"},
      {"a device not paired and not found", std::nullopt, std::nullopt, false, false, "Not reachable"},
      {"a device not paired that does not resolve", std::nullopt, std::nullopt, false, true, "Not reachable"},
  };
  core->browser().hold();
  char c = 'a';
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string id(64, c++);
    if (test.paired) {
      KnownDevice record(id, "Phone", *test.paired, "issued", "peer", std::nullopt, false, Date::now());
      record.localName = test.localName;
      if (test.stored) {
        record.lastHost = "127.0.0.1";
        record.lastPort = 9;
      }
      core->addDevice(record);
      waitForStoreWrites();
    }
    if (test.listed) announce(std::string("Phone ") + c, id, "Phone");
    const auto before = finishes.size();
    send(id);
    main.advance(8s);  // the resolver's two attempts
    ASSERT_TRUE(finished(before + 1));
    EXPECT_EQ(finishes.back(), VeltoClientError::makeTransport(test.text));
    EXPECT_EQ(sender->state(id), SendState::failed(test.text));
  }
  core->browser().release(0ms);
}

// A window that has just started browsing has not heard of a paired iPhone yet: the send waits
// for the browse to find it rather than tell the user to open Velto on it.
TEST_F(SendControllerTest, AnIPhoneThatAFreshBrowseFindsIsSentTo) {
  TestReceiver receiver("Den's iPhone");
  const auto record = pairWith(receiver, DevicePlatform::ios);
  core->browser().hold();
  send(record.id);
  main.advance(1s);
  EXPECT_TRUE(finishes.empty());
  advertise(receiver, DevicePlatform::ios);
  main.advance(VeltoBrowser::lookUpPollInterval);
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(finishes[0], std::nullopt);
  EXPECT_TRUE(main.runUntil([&] { return receiver.reported("textReceived"); }));
  core->browser().release(0ms);
}

TEST_F(SendControllerTest, ACancelledSendIsIdleAtOnceAndStaysSo) {
  auto& receiver = stranger();
  const auto id = receiver.identity.id;

  sender->cancel(id);  // no send: still idle, and told
  EXPECT_EQ(sender->states().get().at(id), SendState::idle());

  send(id);
  ASSERT_TRUE(main.runUntil([&] { return sender->state(id) == SendState::waiting(); }));
  sender->cancel(id);
  EXPECT_EQ(sender->state(id), SendState::idle());
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(finishes[0], cancelled);
  EXPECT_EQ(sender->state(id), SendState::idle());
  EXPECT_TRUE(sent.empty());
  // The receiver saw the offer arrive and go away. Waiting is told once the offer is sent, so
  // the receiver may take it up only after the cancel: the next offer must not be taken for it.
  const bool takenUp = main.runUntil([&] { return receiver.offersAsked() == 1 && receiver.waitingOffers() == 0; }, 5s);
  ASSERT_EQ(receiver.waitingOffers(), 0u) << (takenUp ? "taken up and withdrawn" : "never taken up");

  // Cancelled in its time as done: idle at once, and nothing later changes it.
  send(id);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  receiver.answerOffer(OfferDecision::accept);
  ASSERT_TRUE(finished(2));
  EXPECT_EQ(sender->state(id), SendState::done());
  follow(id);
  sender->cancel(id);
  EXPECT_EQ(sender->state(id), SendState::idle());
  main.advance(5s);
  EXPECT_EQ(kinds(), std::vector{StateKind::idle});
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(SendControllerTest, ASendStartedWhileTheLastOneEndsIsTheOneThatCancelStops) {
  auto& receiver = stranger();
  const auto id = receiver.identity.id;

  send(id);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  receiver.answerOffer(OfferDecision::accept);
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(sender->state(id), SendState::done());

  // Sent again while the first shows done; the first one's end passes meanwhile.
  main.advance(1s);
  send(id);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  main.advance(2s);
  EXPECT_EQ(sender->state(id), SendState::waiting());
  sender->cancel(id);
  ASSERT_TRUE(finished(2)) << "cancel did not stop the running send";
  EXPECT_EQ(finishes[1], cancelled);
  EXPECT_EQ(sender->state(id), SendState::idle());
  EXPECT_EQ(sent.size(), 1u);
  main.advance(5s);
  EXPECT_EQ(sender->state(id), SendState::idle());
}

TEST_F(SendControllerTest, ASendOutlivesItsControllerAndStillReportsItsEnd) {
  auto& receiver = stranger();
  const auto id = receiver.identity.id;
  send(id);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  sender.reset();
  receiver.answerOffer(OfferDecision::accept);
  ASSERT_TRUE(finished(1));
  EXPECT_EQ(finishes[0], std::nullopt);
  EXPECT_TRUE(sent.empty());
  main.advance(5s);
}

}  // namespace
}  // namespace velto::testing
