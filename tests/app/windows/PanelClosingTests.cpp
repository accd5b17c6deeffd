// Closing the prompt panel while an outgoing pairing waits for the peer's user.
#include "CoreFixture.hpp"

#include <QLabel>

#include "app/windows/MacWindows.hpp"
#include "app/windows/PanelClosing.hpp"
#include "app/windows/PromptPanelController.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto::testing {
namespace {

using Kind = OutgoingPairing::Phase::Kind;

// Holds the three values that the panel's state is built from and hands the same ones to the
// panel's hooks and to panelClosedByUser. A test can therefore close the panel through its button
// or call the function directly, and read the outcome from the same fields.
class PanelClosingTest : public CoreFixture {
 protected:
  Observable<bool> showingNearby{true};
  Observable<bool> showingSend{true};
  Observable<std::shared_ptr<OutgoingPairing>> outgoingPairing;
  MacWindows windows;

  PromptPanelController::Hooks hooks() {
    return {[this] {
              PromptPanelState state;
              if (const auto& pairing = outgoingPairing.get()) state.outgoingPairing = pairing->id();
              state.showingNearby = showingNearby.get();
              state.showingSend = showingSend.get();
              return state;
            },
            [](const PromptPanelChoice&) { return new QLabel(QStringLiteral("content")); },
            [this] { panelClosedByUser({showingNearby, showingSend, outgoingPairing}); }};
  }
};

// Closes the panel after the peer has a pairing waiting and the code is known, but before this
// side confirms. Closing must clear both flags and the pairing, fail the attempt and withdraw it
// from the peer.
TEST_F(PanelClosingTest, ClosingThePanelDuringTheConfirmationLeavesThePeerWithoutThisDevice) {
  TestReceiver receiver("Pixel");
  advertise(receiver);
  auto pairing = OutgoingPairing::make(nearby(receiver), *core);
  outgoingPairing.set(pairing);
  PromptPanelController controller(windows, hooks());
  controller.show(true);
  pairing->start();
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingPairings() == 1 && !pairing->code().get().empty(); }));
  ASSERT_EQ(pairing->phase().get().kind, Kind::confirm);

  controller.panel()->closeButton()->click();
  EXPECT_FALSE(showingNearby.get());
  EXPECT_FALSE(showingSend.get());
  EXPECT_EQ(outgoingPairing.get(), nullptr);
  EXPECT_EQ(pairing->phase().get(), OutgoingPairing::Phase::failed("Not added."));
  // The confirmation that waited for the peer's user is gone, so its user cannot add us.
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingPairings() == 0; }));
  // Store writes may still be under way; without this wait the two checks for an absent device
  // could pass just because a write hadn't landed yet.
  waitForStoreWrites();
  EXPECT_FALSE(receiver.known->device(core->identity().id).has_value());
  EXPECT_FALSE(core->knownDevice(receiver.identity.id).has_value());
}

TEST_F(PanelClosingTest, AFinishedPairingIsOnlyDropped) {
  TestReceiver receiver("Pixel");
  advertise(receiver);
  auto pairing = OutgoingPairing::make(nearby(receiver), *core);
  pairing->start();
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingPairings() == 1; }));
  pairing->confirm();
  receiver.answerPairing(true);
  ASSERT_TRUE(main.runUntil([&] { return pairing->phase().get().kind == Kind::done; }));
  // The pairing is put in the observable once it is done, so closing meets a finished one: it is
  // dropped, its phase stays done, and the peer keeps this device and gets no unpaired report.
  outgoingPairing.set(pairing);

  panelClosedByUser({showingNearby, showingSend, outgoingPairing});
  EXPECT_EQ(outgoingPairing.get(), nullptr);
  EXPECT_EQ(pairing->phase().get().kind, Kind::done);
  waitForStoreWrites();
  EXPECT_TRUE(receiver.known->device(core->identity().id).has_value());
  EXPECT_FALSE(receiver.reported("unpaired"));
}

}  // namespace
}  // namespace velto::testing
