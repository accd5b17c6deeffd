// The views over the hub's models: device lists, send states, the browser's holds and the
// outgoing pairing, against a hub on a manual clock, an in-process network and real receivers.
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "BoundViewsFixture.hpp"
#include "core/OutgoingPairing.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "ui/devices/DeviceEntry.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/devices/DeviceTile.hpp"
#include "ui/pairing/IncomingPairView.hpp"
#include "ui/transfers/IncomingProgressRow.hpp"
#include "ui/devices/NearbyDevicesView.hpp"
#include "ui/pairing/OutgoingPairingView.hpp"
#include "ui/pairing/PairingCodeCells.hpp"
#include "ui/pairing/PairingView.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// Drives the device and pairing widgets with synthetic clicks and compares what they show with the
// hub's models. Tests seed paired devices with known() and browsed ones with inView(), or
// advertise a TestReceiver, then pump the main loop through browseUntil(), runUntil() or
// runUntilIdle() before reading widgets. Lingers and delayed closes are stepped over with
// main.advance(). The pointer returned by shown() owns its widget, which therefore goes before the
// fixture's core does. The pairing tests share a subclass that keeps the pairing, its views and
// the recorded closes, and tears them down in a fixed order.
std::vector<std::string> idsOf(const std::vector<DeviceTile*>& tiles) {
  std::vector<std::string> ids;
  for (DeviceTile* tile : tiles) ids.push_back(tile->objectName().toStdString());
  return ids;
}

TEST_F(BoundViews, EntriesComeInViewPairedThenUnpairedThenAway) {
  EXPECT_TRUE(DeviceEntry::all(*core).empty());
  known(idOf('a'), "Alpha", DevicePlatform::macos, 10);
  // The empty string in the place where Charlie has "Kitchen" counts as no name: Bravo is expected
  // under its own name, not as a blank row.
  known(idOf('b'), "Bravo", DevicePlatform::android, 5, "");
  known(idOf('c'), "Charlie", DevicePlatform::ios, 1, "Kitchen");
  known(idOf('d'), "Delta", DevicePlatform::windows, 2, std::nullopt, true);
  known(idOf('e'), "Echo", DevicePlatform::windows, 7);
  // The browsed names and platforms differ from the stored ones on purpose. Charlie is stored as
  // ios but seen as "Seen c" on macos, so the checks below can tell which source an entry was
  // filled from.
  for (char c : {'a', 'c', 'd'}) inView(idOf(c), "Seen " + std::string(1, c), DevicePlatform::macos);
  inView(idOf('9'), "Golf", DevicePlatform::ios);
  inView(idOf('f'), "Foxtrot", DevicePlatform::android);
  // Five devices are in view: a, c, d, 9 and f. The entries are read only after the browser has
  // them all, or some would still count as away.
  browseUntil(5);

  struct Expected {
    char id;
    const char* name;
    bool known;
    bool ready;
  };
  // Within the paired groups the lower number given to known() comes first: c with 1 before a with
  // 10, then b with 5 before e with 7. The unpaired go by name, Foxtrot before Golf, although the
  // id starting with 9 would sort ahead of f. Delta is in view yet absent, because its last
  // argument to known() is true.
  const Expected expected[] = {
      {'c', "Kitchen", true, true}, {'a', "Alpha", true, true},  {'f', "Foxtrot", false, true},
      {'9', "Golf", false, true},   {'b', "Bravo", true, false}, {'e', "Echo", true, false},
  };
  const auto entries = DeviceEntry::all(*core);
  // Stops the test on a size mismatch, since the loop indexes expected by the position in entries
  // and would read past its end.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].id, idOf(expected[i].id));
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].known, expected[i].known);
    EXPECT_EQ(entries[i].ready, expected[i].ready);
    // Only an unpaired device carries its browsed record.
    EXPECT_EQ(entries[i].nearby, expected[i].known ? std::nullopt : core->browser().device(entries[i].id));
  }
  EXPECT_EQ(entries[2].platform, DevicePlatform::android);
  EXPECT_EQ(entries[0].platform, DevicePlatform::ios);  // a paired device's stored platform

  // Equality leaves out platform and nearby: with both changed the entries still compare equal,
  // while a change of ready alone makes them differ. Code that compares entries to detect a change
  // will therefore not notice a new platform or browsed record.
  DeviceEntry other = entries[2];
  other.platform = DevicePlatform::macos;
  other.nearby.reset();
  EXPECT_EQ(other, entries[2]);
  other.ready = false;
  EXPECT_NE(other, entries[2]);
}

TEST_F(BoundViews, PickerFollowsTheHubsDevices) {
  known(idOf('a'), "Studio", DevicePlatform::macos, 1);
  known(idOf('b'), "Anna's iPhone", DevicePlatform::ios, 2);
  known(idOf('d'), "Blocked", DevicePlatform::windows, 3, std::nullopt, true);
  inView(idOf('a'), "Studio", DevicePlatform::macos);
  inView(idOf('d'), "Blocked", DevicePlatform::windows);
  inView(idOf('f'), "Pixel", DevicePlatform::android);
  browseUntil(3);

  // Both callbacks append to one list, so the comparison further down checks the order of the
  // calls as well as their arguments.
  std::vector<std::string> calls;
  DevicePicker::Callbacks callbacks;
  callbacks.onTapWithoutItems = [&](const std::string& id, const QString& name) {
    calls.push_back("tap " + id.substr(0, 1) + " " + name.toStdString());
  };
  callbacks.onAddDevice = [&](const NearbyDevice& device) {
    calls.push_back("add " + device.id.substr(0, 1));
    // The callback hands over the whole browsed record, not just an id, and it has to equal what
    // the browser holds at that moment.
    EXPECT_EQ(device, core->browser().device(idOf('f')));
  };
  // The empty item list is what sends a click to onTapWithoutItems: with nothing to send, a tile
  // only reports its id and name.
  auto picker = shown(new DevicePicker(*core, *sender, {}, callbacks));
  // The device with id d is in view but was stored with the flag true, so it must appear neither
  // among the paired tiles nor among the nearby ones.
  EXPECT_EQ(idsOf(picker->myTiles()), (std::vector<std::string>{idOf('a'), idOf('b')}));
  EXPECT_EQ(idsOf(picker->nearbyTiles()), (std::vector<std::string>{idOf('f')}));
  EXPECT_EQ(picker->tile(idOf('a'))->statusText(), QStringLiteral("Ready"));
  // A paired iPhone that is away gets a line telling the user to open the app there. A paired Mac
  // that is away reads "Not nearby", as the end of this test shows.
  EXPECT_EQ(picker->tile(idOf('b'))->statusText(), QStringLiteral("Open Velto on iPhone"));
  EXPECT_EQ(picker->tile(idOf('f'))->statusText(), QStringLiteral("Will ask to accept"));

  QTest::mouseClick(picker->tile(idOf('b')), Qt::LeftButton);
  // The menu has two owners, the pointer and its parent, the picker. It is declared after the
  // picker and so destroyed first, which takes it off the parent's child list; the other order
  // would delete it twice.
  std::unique_ptr<QMenu> menu(picker->makeContextMenu(idOf('f'), picker.get()));
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions().at(0)->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"tap b Anna's iPhone", "add f"}));

  // The nearby device becomes paired, the paired one leaves the network: tiles move and keep.
  DeviceTile* studio = picker->tile(idOf('a'));
  known(idOf('f'), "Pixel", DevicePlatform::android, 4, "Work phone");
  leavesView(idOf('a'));
  // Here f is in view while a and b are away, yet it stands last. Sorting ready devices first, as
  // DeviceEntry::all does, would have given f, a, b.
  EXPECT_EQ(idsOf(picker->myTiles()), (std::vector<std::string>{idOf('a'), idOf('b'), idOf('f')}));
  EXPECT_TRUE(picker->nearbyTiles().empty());
  EXPECT_TRUE(picker->nearbyHint()->isVisibleTo(picker.get()));
  // The same widget must survive the update. A rebuilt tile would leave studio dangling and would
  // lose whatever state the old one was showing.
  EXPECT_EQ(picker->tile(idOf('a')), studio);
  EXPECT_EQ(studio->statusText(), QStringLiteral("Not nearby"));
  EXPECT_EQ(picker->tile(idOf('f'))->name(), QStringLiteral("Work phone"));
}

TEST_F(BoundViews, PickerTilesFollowTheSendAndClicksSendOrCancel) {
  // With offersWait the receiver keeps each offer open until answerOffer(), which lets the test
  // stop in the waiting state for as long as it needs.
  TestReceiver receiver("Pixel", /*offersWait=*/true);
  advertise(receiver);
  browseUntil(1);
  std::vector<SentRecord> sent;
  sender->onSent = [&](const SentRecord& record) { sent.push_back(record); };
  auto picker = shown(new DevicePicker(*core, *sender, {OutgoingItem::makeText("hello")}, {}));
  DeviceTile* tile = picker->tile(receiver.identity.id);
  ASSERT_NE(tile, nullptr);
  auto status = [&] { return tile->statusText().toStdString(); };

  QTest::mouseClick(tile, Qt::LeftButton);
  // The line changes within the click itself, before the loop has run, so the user gets an answer
  // even if the network is slow.
  EXPECT_EQ(status(), "Connecting…");
  SpinningArc* spinner = tile->spinner();
  ASSERT_NE(spinner, nullptr);
  // Two separate waits, because the receiver holds the offer before the sender has learned that it
  // is waiting; the tile may still say "Connecting…" when the first one ends.
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  ASSERT_TRUE(main.runUntil([&] { return status() == "Waiting to accept…"; }));
  EXPECT_EQ(tile->spinner(), spinner) << "the spinner turns on from connecting to waiting";
  EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("Cancels sending"));

  // A click on the busy tile cancels; the tile is back to its line.
  QTest::mouseClick(tile, Qt::LeftButton);
  // Cancelling sets the sender idle at once, without waiting for the receiver. The wait below for
  // zero offers is needed too: without it, the next wait for one offer could be met by the
  // withdrawn one.
  EXPECT_EQ(sender->state(receiver.identity.id), SendState::idle());
  EXPECT_EQ(status(), "Will ask to accept");
  EXPECT_EQ(tile->spinner(), nullptr);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 0; })) << "the receiver saw the offer withdrawn";

  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(main.runUntil([&] { return receiver.waitingOffers() == 1; }));
  receiver.answerOffer(OfferDecision::accept);
  ASSERT_TRUE(main.runUntil([&] { return status() == "Sent"; })) << status();
  EXPECT_EQ(tile->indicator().badge(), SendIndicator::Badge::done);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].deviceName, "Pixel");
  // "Sent" is shown for doneShownFor and then gives way to the resting line. That line is still
  // the one for an unpaired device, so an accepted offer does not pair the two.
  main.advance(SendController::doneShownFor);
  EXPECT_EQ(status(), "Will ask to accept");
  EXPECT_EQ(picker->tile(receiver.identity.id), tile);
}

TEST_F(BoundViews, NearbyListHoldsTheBrowserWhileShown) {
  known(idOf('a'), "Studio", DevicePlatform::macos, 1);
  known(idOf('d'), "Blocked", DevicePlatform::windows, 2, std::nullopt, true);
  for (char c : {'a', 'd'}) inView(idOf(c), "Seen", DevicePlatform::macos);
  inView(idOf('f'), "Pixel", DevicePlatform::android);
  inView(idOf('9'), "Pixel", DevicePlatform::android);

  std::vector<NearbyDevice> picked;
  auto* view = new NearbyDevicesView(*core, [&](const NearbyDevice& device) { picked.push_back(device); });
  // Even after the loop has run dry there is no browsing and there are no rows: building the view
  // takes no hold on the browser, only showing it does.
  main.runUntilIdle();
  EXPECT_FALSE(core->browser().isBrowsing.get());
  EXPECT_TRUE(view->rows().empty());

  auto owned = shown(view, 380);
  // Four devices are in view but two rows are expected, as a is already paired and d is stored
  // with the flag true.
  ASSERT_TRUE(main.runUntil([&] { return view->rows().size() == 2; }));
  // Both are called Pixel, so the name cannot decide. The one put in view first stands first,
  // where sorting by id would have put 9 ahead of f.
  EXPECT_EQ(view->rows()[0]->id(), idOf('f'));
  EXPECT_EQ(view->rows()[1]->id(), idOf('9'));
  EXPECT_FALSE(view->emptyState()->isVisible());
  QTest::mouseClick(view->rows()[1], Qt::LeftButton);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], core->browser().device(idOf('9')));

  // Closed and reopened within the linger: browsing goes on, not started again.
  view->hide();
  // The second show has to cancel the release begun by the first hide. Counted from the first
  // hide, the second advance ends at 8 s with browsing still on; counted from the second hide, 4 s
  // is within the linger and 5 s ends it. A single browse started proves it never stopped in
  // between.
  main.advance(4s);
  EXPECT_TRUE(core->browser().isBrowsing.get());
  view->show();
  view->hide();
  main.advance(4s);
  EXPECT_TRUE(core->browser().isBrowsing.get());
  EXPECT_EQ(network.browsesStarted(), 1u);
  main.advance(1s);
  EXPECT_FALSE(core->browser().isBrowsing.get());

  // Shown again; a listed device that gets paired leaves the list. Deleted while shown, the
  // view still gives its hold back.
  view->show();
  ASSERT_TRUE(main.runUntil([&] { return view->rows().size() == 2; }));
  known(idOf('f'), "Pixel", DevicePlatform::android, 3);
  // Checked without pumping the loop again: the row is gone as soon as known() returns.
  ASSERT_EQ(view->rows().size(), 1u);
  EXPECT_EQ(view->rows()[0]->id(), idOf('9'));
  owned.reset();
  // The view is already destroyed here, so the delayed release must not depend on it. A hold lost
  // with the view would keep the browser running for good.
  main.advance(NearbyDevicesView::releaseLinger);
  EXPECT_FALSE(core->browser().isBrowsing.get());
}

// Without a daemon the list does not scan forever: it says that it cannot, and why.
TEST_F(BoundViews, NearbyListSaysWhenDiscoveryCannotRun) {
  network.stopDaemon();
  auto view = shown(new NearbyDevicesView(*core, [](const NearbyDevice&) {}), 380);
  ASSERT_TRUE(main.runUntil([&] { return core->browser().lastError.get().has_value(); }));
  EXPECT_EQ(view->statusText(), QStringLiteral("Not scanning"));
  EXPECT_EQ(view->emptyTitle(), QStringLiteral("Can't look for devices"));
  EXPECT_TRUE(view->emptyHint().contains(QStringLiteral("Daemon not running"))) << view->emptyHint().toStdString();
  EXPECT_TRUE(view->emptyState()->isVisible());

  // The view is neither hidden nor shown again, so the recovery has to come from the browser
  // clearing its error and the view following that.
  network.startDaemon();
  ASSERT_TRUE(main.runUntil([&] { return !core->browser().lastError.get().has_value(); }));
  EXPECT_EQ(view->statusText(), QStringLiteral("Scanning…"));
  EXPECT_EQ(view->emptyTitle(), QStringLiteral("Looking for devices…"));
}

TEST_F(BoundViews, IncomingPairSwitchEditsTheQueuedPromptAndTheAnswerCarriesIt) {
  ReceiverModel::Options options;
  options.defaults = std::make_shared<UserDefaults>(root() / "standard.json");
  ReceiverModel receiver(*core, options);
  // The model answers through reply while the test reads the answer from state, so both share one
  // object. Members are initialised in the order they are declared, and state has to stay first
  // because reply is built from it.
  struct Asked {
    std::shared_ptr<ReplyState<PairDecision>> state = std::make_shared<ReplyState<PairDecision>>();
    Reply<PairDecision> reply{state};
  };
  Asked first, second;
  auto hooks = receiver.makeHooks();
  hooks.decidePairing(PairPrompt{"first", idOf('c'), "", "linux", "0042", false}, first.reply, nullptr);
  hooks.decidePairing(PairPrompt{"second", idOf('d'), "Pixel", "android", "1234", false}, second.reply, nullptr);
  main.runUntilIdle();
  ASSERT_EQ(receiver.pairPrompts().get().size(), 2u);
  // A copy, not a reference: the prompt in the model changes below, and the view has to cope with
  // having been made from an outdated one.
  const IncomingPair asQueued = receiver.pairPrompts().get()[0];

  auto view = shown(new IncomingPairView(receiver, asQueued), 420);
  PairingView* screen = view->pairingView();
  EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Add this device?"));
  // The code is handled as text. As a number, 0042 would lose its leading zeros and be read out as
  // 4 2.
  EXPECT_EQ(screen->codeCells()->accessibleName(), QStringLiteral("Code 0 0 4 2"));
  EXPECT_FALSE(screen->statusRow()->isVisible());
  EXPECT_TRUE(screen->primaryButton()->isEnabled());

  // The switch writes the queued prompt; a change made elsewhere shows on the switch.
  const bool initial = asQueued.receiveWithoutAsking;
  // Values are compared with initial rather than with a fixed true or false, so the test holds
  // whichever default the receiver starts with.
  QTest::mouseClick(screen->receiveSwitch(), Qt::LeftButton);
  EXPECT_EQ(receiver.pairPrompts().get()[0].receiveWithoutAsking, !initial);
  EXPECT_EQ(receiver.pairPrompts().get()[1].receiveWithoutAsking, initial);
  receiver.setReceiveWithoutAsking("first", initial);
  EXPECT_EQ(screen->receiveSwitch()->isChecked(), initial);
  // Flips the choice away from initial once more, so that the answer differs from the copy the
  // view was made from. Otherwise an answer taken from the old copy would pass as well.
  QTest::mouseClick(screen->receiveSwitch(), Qt::LeftButton);

  // The view was made from the prompt as it was; the answer carries the latest choice.
  QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
  EXPECT_EQ(first.state->take(), (PairDecision{true, !initial}));
  ASSERT_EQ(receiver.pairPrompts().get().size(), 1u);

  auto other = shown(new IncomingPairView(receiver, receiver.pairPrompts().get()[0]), 420);
  // A mismatch click is a refusal: it replies with accepted false and takes the prompt off the
  // queue, just as accepting does.
  QTest::mouseClick(other->pairingView()->mismatchButton(), Qt::LeftButton);
  const auto declined = second.state->take();
  ASSERT_TRUE(declined.has_value());
  EXPECT_FALSE(declined->accepted);
  EXPECT_TRUE(receiver.pairPrompts().get().empty());
  // A prompt no longer queued: the switch's write has nowhere to go and the view keeps its own.
  QTest::mouseClick(other->pairingView()->receiveSwitch(), Qt::LeftButton);
  EXPECT_TRUE(receiver.pairPrompts().get().empty());
}

TEST_F(BoundViews, ProgressRowShowsTheModelsIncomingTransfer) {
  ReceiverModel::Options options;
  options.defaults = std::make_shared<UserDefaults>(root() / "standard.json");
  ReceiverModel receiver(*core, options);
  const RemoteSender from{idOf('b'), "Pixel", DevicePlatform::android, std::nullopt};
  const std::vector<OfferItem> items{OfferItem::makeFile("a", "a.bin", 1'500'000, ""), OfferItem::makeFile("b", "b.bin", 500'000, ""),
                                     OfferItem::makeText("t", "hello")};
  // The hook is copied out of the temporary hooks object, so it remains callable after that object
  // is gone.
  const auto report = receiver.makeHooks().onEvent;
  // The accepted event brings the item sizes and has to come first, as the later percentage is
  // taken of them.
  report(ReceiverEvent{ReceiverEvent::TransferAccepted{TransferInfo{"transfer", from, items}}});
  report(ReceiverEvent{ReceiverEvent::FileProgress{"transfer", "a", 1'000'000, 0}});
  main.runUntilIdle();
  ASSERT_EQ(receiver.incoming().get().count("transfer"), 1u);
  auto row = shown(new IncomingProgressRow, 320);
  row->setTransfer(receiver.incoming().get().at("transfer"));
  EXPECT_EQ(row->titleText()->text(), QStringLiteral("Receiving from Pixel"));
  // The files add up to 1,500,000 + 500,000 = 2,000,000 bytes, shown as 2 MB in decimal units, and
  // 1,000,000 received is 50%.
  EXPECT_EQ(row->captionText()->text(), QStringLiteral("50% of 2 MB"));
}

// Holds the pairing apart from its views, so that a test can put a second view over the same
// pairing or destroy the views while the pairing lives on.
class PairingViewWithPeer : public BoundViews {
 protected:
  void TearDown() override {
    // Views go first because they were given the runtime and the pairing, then the pairing, which
    // was made over the core. The base class comes last, once nothing here refers to its members
    // any more.
    views.clear();
    pairing.reset();
    BoundViews::TearDown();
  }

  // A view over a new pairing with the receiver; its closes are kept in `closes`.
  OutgoingPairingView* makeView(TestReceiver& receiver) {
    pairing = OutgoingPairing::make(nearby(receiver), *core);
    return addView();
  }
  // The returned pointer is borrowed and dies with views.clear(). The close callback captures the
  // fixture, so a view must not outlive it.
  OutgoingPairingView* addView() {
    auto* view = new OutgoingPairingView(main.runtime, pairing, [this](const std::string& id) { closes.push_back(id); });
    views.push_back(shown(view, 420));
    return view;
  }
  bool codeShown(TestReceiver& receiver) {
    // Both ends have to be ready: the receiver must hold the request, or answerPairing() would
    // have nothing to answer, and the code must have reached this side.
    return main.runUntil([&] { return receiver.waitingPairings() == 1 && !pairing->code().get().empty(); });
  }
  std::string status(OutgoingPairingView* view) const {
    PairingView* screen = view->pairingView();
    // Visibility is asked relative to the screen, not to the desktop, so this also works for a
    // view that has never been shown. A hidden status row reads as an empty string.
    return screen->statusRow()->isVisibleTo(screen) ? screen->statusText()->text().toStdString() : "";
  }

  std::shared_ptr<OutgoingPairing> pairing;
  std::vector<std::unique_ptr<OutgoingPairingView>> views;
  std::vector<std::string> closes;
};

TEST_F(PairingViewWithPeer, ShowingStartsItTheViewFollowsItsPhasesAndDoneClosesItByID) {
  TestReceiver receiver("Pixel");
  advertise(receiver);
  pairing = OutgoingPairing::make(nearby(receiver), *core);
  // Built by hand because makeView() shows the view at once, and this test has to look at it
  // before that.
  auto* view = new OutgoingPairingView(main.runtime, pairing, [this](const std::string& id) { closes.push_back(id); });
  main.runUntilIdle();
  EXPECT_EQ(receiver.waitingPairings(), 0u) << "nothing starts before the view is shown";
  EXPECT_EQ(status(view), "Connecting to Pixel…");
  EXPECT_EQ(view->pairingView()->codeCells()->accessibleName(), QStringLiteral("Code not ready"));
  views.push_back(shown(view, 420));

  ASSERT_TRUE(codeShown(receiver));
  PairingView* screen = view->pairingView();
  // The code differs from run to run, so the expected label is derived from the pairing's own code
  // instead of being written out.
  EXPECT_EQ(screen->codeCells()->accessibleName(), PairingCodeCells::accessibleLabel(QString::fromStdString(pairing->code().get())));
  EXPECT_EQ(status(view), "Confirm on both devices.");
  EXPECT_TRUE(screen->primaryButton()->isEnabled());
  const bool receiveWithoutAsking = pairing->receiveWithoutAsking().get();
  EXPECT_EQ(screen->receiveSwitch()->isChecked(), receiveWithoutAsking);
  QTest::mouseClick(screen->receiveSwitch(), Qt::LeftButton);
  EXPECT_EQ(pairing->receiveWithoutAsking().get(), !receiveWithoutAsking);

  QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
  EXPECT_EQ(status(view), "Waiting for Pixel to confirm…");
  EXPECT_NE(screen->spinner(), nullptr);
  // Once confirmed, neither the answer nor the receive choice can be changed while the other side
  // is still deciding.
  EXPECT_FALSE(screen->primaryButton()->isEnabled());
  EXPECT_FALSE(screen->receiveSwitch()->isEnabled());

  // Done, and a second later the view asks to close: naming the pairing that was done, so that a
  // host which went on to show a newer pairing within that second keeps it.
  const std::string doneID = pairing->id();
  receiver.answerPairing(true);
  ASSERT_TRUE(main.runUntil([&] { return pairing->phase().get().kind == OutgoingPairing::Phase::Kind::done; }));
  EXPECT_EQ(status(view), "Added Pixel.");
  EXPECT_EQ(screen->primaryButton()->text(), QStringLiteral("Done"));
  EXPECT_FALSE(screen->mismatchButton()->isVisibleTo(screen));
  // The limit is checked from both sides: nothing one millisecond before closeDelay, the close
  // exactly on it.
  main.advance(OutgoingPairingView::closeDelay - 1ms);
  EXPECT_TRUE(closes.empty());
  main.advance(1ms);
  EXPECT_EQ(closes, std::vector<std::string>{doneID});

  // A view over a pairing that is done already: no delayed close, "Done" closes at once.
  closes.clear();
  OutgoingPairingView* late = addView();
  // The first view is still alive over the same pairing, so the empty list also shows that it does
  // not ask to close a second time.
  main.advance(2s);
  EXPECT_TRUE(closes.empty());
  QTest::mouseClick(late->pairingView()->primaryButton(), Qt::LeftButton);
  EXPECT_EQ(closes, std::vector<std::string>{doneID});
}

TEST_F(PairingViewWithPeer, ADelayedCloseEndsWithItsView) {
  TestReceiver receiver("Pixel");
  advertise(receiver);
  OutgoingPairingView* view = makeView(receiver);
  ASSERT_TRUE(codeShown(receiver));
  QTest::mouseClick(view->pairingView()->primaryButton(), Qt::LeftButton);
  receiver.answerPairing(true);
  ASSERT_TRUE(main.runUntil([&] { return pairing->phase().get().kind == OutgoingPairing::Phase::Kind::done; }));
  // The pairing is done, so the delayed close is already pending when the view is destroyed. The 2
  // s that follow run past it, and a timer that outlived its view would show up in closes.
  views.clear();
  main.advance(2s);
  EXPECT_TRUE(closes.empty());
}

TEST_F(PairingViewWithPeer, CodesDontMatchRejectsAndClosesAndAFailureStaysOpen) {
  TestReceiver receiver("Pixel");
  advertise(receiver);
  OutgoingPairingView* view = makeView(receiver);
  ASSERT_TRUE(codeShown(receiver));
  QTest::mouseClick(view->pairingView()->mismatchButton(), Qt::LeftButton);
  // The rejection and the request to close both happen within the click; no loop runs between it
  // and these checks.
  EXPECT_EQ(pairing->phase().get(), OutgoingPairing::Phase::failed("Not added."));
  EXPECT_EQ(closes, std::vector<std::string>{pairing->id()});
  // What the view shows of a failure, if the host keeps it: the message, no spinner, "Done".
  EXPECT_EQ(status(view), "Not added.");
  EXPECT_EQ(view->pairingView()->spinner(), nullptr);
  EXPECT_EQ(view->pairingView()->primaryButton()->text(), QStringLiteral("Done"));
  main.advance(2s);
  EXPECT_EQ(closes.size(), 1u) << "a failure never closes by itself";
}

}  // namespace
}  // namespace velto::testing
