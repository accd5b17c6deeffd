/*
 * Runs the asking side of a pairing against a receiver in the same process over loopback TLS. A
 * test makes the pairing from the receiver's advertisement, starts it, waits until both sides have
 * the code, and then gives the two answers, confirm() here and answerPairing() there, in the order
 * under test. The phases seen on the way are collected and compared, and the records of both sides
 * are read at the end. Records are read after waitForStoreWrites(), since the hub's writes finish
 * later than the phase change.
 */
#include "CoreFixture.hpp"
#include "core/OutgoingPairing.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
using Kind = OutgoingPairing::Phase::Kind;

class OutgoingPairingTest : public CoreFixture {
 protected:
  void TearDown() override {
    // The pairing was made with a reference to the hub, which the base class destroys, so it must
    // go first.
    pairing.reset();
    CoreFixture::TearDown();
  }

  // A pairing with the receiver, found nearby; its phases are followed from the start.
  void make(TestReceiver& receiver) {
    // The receiver has to be announced before nearby() can find it in the hub's browser.
    advertise(receiver);
    pairing = OutgoingPairing::make(nearby(receiver), *core);
    // The current phase is entered by hand and the subscription adds the later ones, so a plain
    // run reads connecting, confirm, done. Assigning both members also drops what an earlier case
    // left.
    phases = {pairing->phase().get().kind};
    followed = pairing->phase().subscribe([this](const OutgoingPairing::Phase& phase) { phases.push_back(phase.kind); });
  }
  bool reaches(Kind kind) {
    return main.runUntil([&] { return pairing->phase().get().kind == kind; });
  }
  // The receiver shows its code, and this side has it too.
  void codesShown(TestReceiver& receiver) {
    // The prompt arrives on the receiver's threads and the code on this side's executor, in either
    // order, so both are awaited before they are compared.
    ASSERT_TRUE(main.runUntil([&] { return receiver.waitingPairings() == 1 && !pairing->code().get().empty(); }));
    EXPECT_EQ(receiver.pairingCodes().back(), pairing->code().get());
  }
  bool receiverKnowsMe(const TestReceiver& receiver) const { return receiver.known->device(core->identity().id).has_value(); }

  std::shared_ptr<OutgoingPairing> pairing;
  std::vector<Kind> phases;
  // Its callback writes to phases, so it is declared after that vector and destroyed before it.
  Subscription followed;
};

// The pairing is done only when this user has confirmed and the peer has accepted. The order
// decides the phases between: confirming first passes through waitingForPeer, and confirming
// before the code is known skips confirm.
TEST_F(OutgoingPairingTest, TheTwoHalvesMeetInEitherOrder) {
  enum class Order { answerFirst, confirmFirst, confirmWhileConnecting };
  struct Case {
    const char* what;
    Order order;
    std::vector<Kind> phases;
  };
  const Case cases[] = {
      {"the peer answers before this user confirms", Order::answerFirst, {Kind::connecting, Kind::confirm, Kind::done}},
      {"this user confirms first", Order::confirmFirst,
       {Kind::connecting, Kind::confirm, Kind::waitingForPeer, Kind::done}},
      {"this user confirms before the code is known", Order::confirmWhileConnecting,
       {Kind::connecting, Kind::waitingForPeer, Kind::done}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new receiver has a new identity, so the record of an earlier case doesn't count as a known
    // device here.
    TestReceiver receiver("Pixel");
    make(receiver);
    pairing->start();
    // The second call must have no effect; the receiver's count of codes below would show another
    // attempt.
    pairing->start();
    // The executor hasn't run since start(), so the phase is still connecting at this point.
    if (c.order == Order::confirmWhileConnecting) pairing->confirm();
    codesShown(receiver);
    if (c.order == Order::confirmFirst) pairing->confirm();
    receiver.answerPairing(true);
    if (c.order == Order::answerFirst) {
      ASSERT_TRUE(main.runUntil([&] { return pairing->peerAnswered(); }));
      // The peer's acceptance alone must not finish the pairing: the phase stays at confirm until
      // this user agrees.
      EXPECT_EQ(pairing->phase().get(), OutgoingPairing::Phase::confirm());
      pairing->confirm();
    }
    ASSERT_TRUE(reaches(Kind::done));
    EXPECT_EQ(phases, c.phases);
    EXPECT_EQ(receiver.pairingCodes().size(), 1u) << "one attempt, however often started";

    // Both sides hold the pairing, each with the other's token.
    waitForStoreWrites();
    const auto mine = core->knownDevice(receiver.identity.id);
    const auto theirs = receiver.known->device(core->identity().id);
    ASSERT_TRUE(mine && theirs);
    // The tokens are crossed: what one side issued, the other keeps as its peer's token.
    EXPECT_EQ(mine->peerToken, theirs->issuedToken);
    EXPECT_EQ(mine->issuedToken, theirs->peerToken);
    EXPECT_EQ(*mine, *pairing->addedDevice());
    EXPECT_EQ(mine->name, "Pixel");
    // make() advertises the receiver as android, so this value shows that the platform isn't taken
    // from the advertisement.
    EXPECT_EQ(mine->platform, DevicePlatform::macos);
    // Receiving without asking is the preset choice, and it is stored as autoAccept; the test of
    // pairing again shows the other choice stored as ask.
    EXPECT_EQ(mine->policyOverride, KnownPolicy::autoAccept);
    EXPECT_EQ(mine->lastHost, "127.0.0.1");
    EXPECT_EQ(mine->lastPort, receiver.port());
  }
}

// What has to be undone depends on the moment: before the peer's answer the request is just
// withdrawn, after it the receiver holds a record that must be removed, and after done reject()
// changes nothing.
TEST_F(OutgoingPairingTest, RejectingLeavesNothingStoredOnEitherSide) {
  enum class When { beforeTheAnswer, afterTheAnswer, afterDone };
  struct Case {
    const char* what;
    When when;
    Kind phase;
    bool receiverKnowsMe;
  };
  const Case cases[] = {
      {"before the peer answered", When::beforeTheAnswer, Kind::failed, false},
      {"after the peer answered: it is told to forget this device", When::afterTheAnswer, Kind::failed, false},
      {"after done: nothing changes", When::afterDone, Kind::done, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestReceiver receiver("Pixel");
    make(receiver);
    pairing->start();
    codesShown(receiver);
    if (c.when != When::beforeTheAnswer) {
      receiver.answerPairing(true);
      ASSERT_TRUE(main.runUntil([&] { return pairing->peerAnswered(); }));
    }
    if (c.when == When::afterDone) {
      pairing->confirm();
      ASSERT_TRUE(reaches(Kind::done));
    }
    pairing->reject();
    pairing->start();  // never again
    pairing->confirm();  // too late
    EXPECT_EQ(pairing->phase().get().kind, c.phase);
    if (c.phase == Kind::failed) {
      EXPECT_EQ(pairing->phase().get().message, "Not added.");
    }

    if (c.when == When::beforeTheAnswer) {
      // The request that waited for the peer's user went away, and so did its prompt.
      ASSERT_TRUE(main.runUntil([&] { return receiver.waitingPairings() == 0; }));
    } else if (c.when == When::afterTheAnswer) {
      // The receiver's event is awaited before its store is read, as the removal happens on its
      // own threads.
      ASSERT_TRUE(main.runUntil([&] { return receiver.reported("unpaired"); }));
    }
    waitForStoreWrites();
    EXPECT_EQ(receiverKnowsMe(receiver), c.receiverKnowsMe);
    EXPECT_EQ(core->knownDevice(receiver.identity.id).has_value(), c.phase == Kind::done);
    EXPECT_EQ(receiver.pairingCodes().size(), 1u);
    // A rejection that comes after done must not make the receiver forget this device.
    EXPECT_FALSE(c.phase == Kind::done && receiver.reported("unpaired"));
  }
}

TEST_F(OutgoingPairingTest, PairingAgainReplacesTheRecordWithTheChoicesMadeNow) {
  // The empty name makes the receiver one that gives no name when pairing.
  TestReceiver receiver("");
  auto old = pairWith(receiver);
  // These three settings differ from a fresh record's, so the checks below show that none of them
  // outlives the new pairing.
  core->rename(old.id, "Kitchen");
  core->setBlocked(old.id, true);
  core->setSharesClipboard(old.id, false);
  waitForStoreWrites();
  make(receiver);
  EXPECT_TRUE(pairing->replacesKnownDevice());
  EXPECT_TRUE(pairing->receiveWithoutAsking().get());
  pairing->setReceiveWithoutAsking(false);
  pairing->start();
  codesShown(receiver);
  pairing->confirm();
  receiver.answerPairing(true);
  ASSERT_TRUE(reaches(Kind::done));
  waitForStoreWrites();
  const auto record = core->knownDevice(receiver.identity.id);
  ASSERT_TRUE(record);
  // The peer gave no name: the name it is listed under stays.
  EXPECT_EQ(record->name, pairing->peerName());
  EXPECT_FALSE(record->name.empty());
  EXPECT_EQ(record->localName, std::nullopt);
  EXPECT_FALSE(record->blocked);
  EXPECT_EQ(record->clipboardAllowed, std::nullopt);
  EXPECT_EQ(record->policyOverride, KnownPolicy::ask);
  // The new record takes the place of the old one under the same id, so the count stays at one.
  EXPECT_EQ(core->knownDevices().get().size(), 1u);
}

// One refusal is played through with a real receiver; the other messages are checked by passing
// errors straight to failureText().
TEST_F(OutgoingPairingTest, FailuresSayWhatHappened) {
  TestReceiver receiver("Pixel");
  make(receiver);
  pairing->start();
  pairing->confirm();
  codesShown(receiver);
  receiver.answerPairing(false);
  ASSERT_TRUE(reaches(Kind::failed));
  EXPECT_EQ(pairing->phase().get().message, "Pixel didn't add this device.");
  EXPECT_FALSE(receiverKnowsMe(receiver));
  waitForStoreWrites();
  EXPECT_EQ(core->knownDevice(receiver.identity.id), std::nullopt);

  const auto text = [](auto error) { return OutgoingPairing::failureText(std::make_exception_ptr(error), "Pixel"); };
  EXPECT_EQ(text(VeltoClientError(VeltoClientError::pinMismatch)), "Security check failed. Nothing was shared.");
  EXPECT_EQ(text(VeltoClientError(VeltoClientError::declined)), "Pixel didn't add this device.");
  EXPECT_EQ(text(VeltoClientError(VeltoClientError::timedOut)), "No answer from Pixel.");
  EXPECT_EQ(text(VeltoClientError::makeTransport("Couldn't connect to the device")), "Couldn't reach Pixel.");
  EXPECT_EQ(text(ResolveError::noAddress()), "Couldn't reach Pixel.");
  // An unexpected exception gets the same text as a failed connection, so its own wording doesn't
  // reach the user.
  EXPECT_EQ(text(std::runtime_error("anything")), "Couldn't reach Pixel.");
}

TEST_F(OutgoingPairingTest, APairingDroppedBeforeItRunsSendsNothing) {
  TestReceiver receiver("Pixel");
  make(receiver);
  pairing->start();
  // The executor isn't run between start() and this reset, so the pairing goes away while its
  // first step still waits.
  pairing.reset();
  main.runUntilIdle();
  // The extra time gives delayed work a chance to run before the receiver is checked for having
  // seen nothing.
  main.advance(5s);
  EXPECT_TRUE(receiver.pairingCodes().empty());
  EXPECT_TRUE(receiver.events().empty());
}

}  // namespace
}  // namespace velto::testing
