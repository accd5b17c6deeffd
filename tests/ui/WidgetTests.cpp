// The views as widgets, offscreen: clicks, drops, menus, keyed children, holds, accessibility.
#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "Scenes.hpp"
#include "kit/Text.hpp"
#include "ui/design/animation/Animations.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/devices/DeviceTile.hpp"
#include "ui/design/GradientProgressBar.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/devices/NearbyDevicesView.hpp"
#include "ui/pairing/PairingCodeCells.hpp"
#include "ui/pairing/PairingView.hpp"
#include "ui/transfers/ReceivingCard.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/controls/VeSegmented.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

// Takes ownership of a heap widget, shows it without a window on the screen, and hands it back in
// a unique_ptr, so it is deleted when the test's variable goes out of scope. WA_DontShowOnScreen
// has to be set before show(); isVisible() still turns true, which many checks below depend on.
template <class W>
std::unique_ptr<W> shown(W* widget, int width = 380) {
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  // A widget whose height depends on its width gets exactly the height it asks for at this width.
  // Others get their size hint but at least 40, which also covers a widget without a layout, whose
  // hint is invalid and has height -1.
  widget->resize(width, widget->hasHeightForWidth() ? widget->heightForWidth(width) : std::max(widget->sizeHint().height(), 40));
  widget->show();
  // Lets posted layout and show events run, so that geometry is final before a test clicks at a
  // position.
  QApplication::processEvents();
  return std::unique_ptr<W>(widget);
}

// Lets deleteLater() run.
void settle() {
  QApplication::processEvents();
  // processEvents() alone does not deliver deferred deletes that were posted outside a running
  // event loop, so they are sent explicitly. Without this, a removed child would still exist when
  // a test compares pointers.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The label hangs on the title alone; the button needs the title, the action title and the
// callback together. The first row has an action and its title but no group title, and so shows
// neither label nor button.
TEST(DesignSystem, GroupShowsItsLabelAndActionOnlyWhenGiven) {
  struct Case {
    std::optional<QString> title;
    std::optional<QString> actionTitle;
    bool action;
    bool label;
    bool button;
  };
  const Case cases[] = {
      {std::nullopt, QStringLiteral("Add"), true, false, false},
      {QStringLiteral("General"), std::nullopt, true, true, false},
      {QStringLiteral("General"), QStringLiteral("Add"), false, true, false},
      {QStringLiteral("General"), QStringLiteral("Add"), true, true, true},
  };
  for (const Case& c : cases) {
    // Declared before the group, because the callback holds a reference to it and the group is
    // destroyed first.
    int calls = 0;
    std::function<void()> action;
    if (c.action) action = [&calls] { ++calls; };
    auto group = shown(new VeGroup(c.title, c.actionTitle, action, std::nullopt, false, 12, 0));
    ASSERT_EQ(group->label() != nullptr, c.label);
    // Without a label, label() is null and there is no button to ask for.
    if (!c.label) continue;
    ASSERT_EQ(group->label()->actionButton() != nullptr, c.button);
    if (c.button) {
      QTest::mouseClick(group->label()->actionButton(), Qt::LeftButton);
      EXPECT_EQ(calls, 1);
    }
  }
}

TEST(DesignSystem, SectionTitleIsUpperCasedAndAHeading) {
  auto label = shown(new VeSectionLabel(QStringLiteral("Send to · click or drop files"), std::nullopt, {}));
  EXPECT_EQ(label->titleText()->text(), QStringLiteral("SEND TO · CLICK OR DROP FILES"));
  // The helper gives at least 40 to a widget without height-for-width, so a result of 32 shows
  // that the label enforces its own height.
  EXPECT_EQ(label->height(), 32);
  // The heading role belongs to the text inside the label, so the query goes to titleText() and
  // not to the section label.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label->titleText());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Heading);
}

// The group is made much taller than its single row. The surface has to take up the extra height,
// more than 300 of the 400, while the row stays at y 0 of its parent and is not centred or spread
// out.
TEST(DesignSystem, FilledGroupKeepsItsRowsAtTheTop) {
  auto group = shown(new VeGroup(QStringLiteral("Recent"), std::nullopt, {}, std::nullopt, true, 12, 0));
  auto* row = new VeText(QStringLiteral("row"), QFont(), ColorToken::veInk);
  group->addRow(row);
  group->resize(300, 400);
  // The new size reaches the children through the layout, which needs the event loop to run once.
  QApplication::processEvents();
  EXPECT_GT(group->surface()->height(), 300);
  EXPECT_EQ(row->y(), 0);
}

TEST(DesignSystem, SegmentedSelectsOnlyTheMatchingValue) {
  VeSegmented::Option ask{QStringLiteral("Ask"), 0}, automatic{QStringLiteral("Auto"), 1};
  // The selection starts at 5, which neither option has (0 and 1), so no segment may be checked,
  // not even the first as a fallback.
  auto segmented = shown(new VeSegmented({ask, automatic}, 5), 200);
  const auto segments = segmented->segments();
  ASSERT_EQ(segments.size(), 2);
  EXPECT_FALSE(segments[0]->isChecked());
  EXPECT_FALSE(segments[1]->isChecked());
  QSignalSpy picked(segmented.get(), &VeSegmented::selectionChanged);
  QTest::mouseClick(segments[1], Qt::LeftButton);
  ASSERT_EQ(picked.count(), 1);
  // The signal carries the option's value, not its title. Here the value 1 is also the index of
  // the segment.
  EXPECT_EQ(picked.at(0).at(0).toInt(), 1);
  EXPECT_TRUE(segments[1]->isChecked());
  EXPECT_FALSE(segments[0]->isChecked());
  // The caller's value rules: showing another value moves the selection without a signal.
  segmented->setSelection(0);
  EXPECT_TRUE(segments[0]->isChecked());
  // Still the one signal from the click: setSelection(0) changed the checked segment silently, so
  // a caller can write its value back without starting a loop.
  EXPECT_EQ(picked.count(), 1);
}

TEST(DesignSystem, LinkRowTakesClicksAnywhere) {
  auto row = shown(new VeLinkRow(QStringLiteral("Device"), std::nullopt, ColorToken::veInk, false, false), 300);
  QSignalSpy clicked(row.get(), &QAbstractButton::clicked);
  // The row is 300 wide, so the first point lies near its right end and the second, at y 2, near
  // its top edge. Both are away from the text's centre line or start, and both must count.
  QTest::mouseClick(row.get(), Qt::LeftButton, {}, QPoint(290, 18));
  QTest::mouseClick(row.get(), Qt::LeftButton, {}, QPoint(150, 2));
  EXPECT_EQ(clicked.count(), 2);
}

// Hit testing follows the drawn shape, not the widget's rectangle. At height 44 a fully rounded
// end has radius 22 around (22, 22); the point (1, 1) is about 29.7 away from that centre and so
// misses, while (100, 22) is the middle of the button.
TEST(DesignSystem, PrimaryButtonTakesClicksOnlyOnItsCapsule) {
  auto button = shown(new VePrimaryButton(QStringLiteral("Accept")), 200);
  ASSERT_EQ(button->height(), 44);
  QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
  QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(1, 1));  // outside the rounded end
  EXPECT_EQ(clicked.count(), 0);
  QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(100, 22));
  EXPECT_EQ(clicked.count(), 1);
}

TEST(DesignSystem, SwitchReportsOnlyTheUsersChanges) {
  auto toggle = shown(new VeSwitch(QStringLiteral("Receiving")), 40);
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Receiving"));
  QSignalSpy toggled(toggle.get(), &QAbstractButton::toggled);
  // Sets the state without emitting toggled, for values that come from the program and not from
  // the user.
  toggle->setCheckedQuietly(true);
  EXPECT_EQ(toggled.count(), 0);
  QTest::mouseClick(toggle.get(), Qt::LeftButton);
  ASSERT_EQ(toggled.count(), 1);
  // The click turns the switch from on to off, so the reported value is false. Had the quiet call
  // not really changed the state, the click would have reported true.
  EXPECT_FALSE(toggled.at(0).at(0).toBool());
}

// Builds the content as a caller would: status, busy and finished come from the look, the code is
// passed separately. Fields not set here keep their defaults, among them the value of the receive
// switch.
PairingView::Content pairing(const QString& code, const OutgoingPairingLook& look) {
  PairingView::Content content;
  content.peerName = QStringLiteral("Pixel");
  content.peerPlatform = DevicePlatform::android;
  content.code = code;
  content.status = look.status;
  content.busy = look.busy;
  content.finished = look.finished;
  return content;
}

// Each row is one phase of an outgoing pairing with all that the view must show for it. The rows
// together give the rules: the receive switch is enabled only while confirming, the mismatch
// button disappears once the pairing is finished, and the primary button then becomes an enabled
// "Done". Before that, the primary button needs both a code and a phase without a spinner.
TEST(PairingView, PhaseTable) {
  struct Case {
    const char* phase;
    OutgoingPairingLook look;
    QString code;
    const char* status;
    bool spinner;
    bool toggleEnabled;
    const char* primary;
    bool primaryEnabled;
    bool mismatch;
  };
  const QString code = QStringLiteral("4821");
  const Case cases[] = {
      {"connecting", OutgoingPairingLook::connecting(QStringLiteral("Pixel")), {}, "Connecting to Pixel…", true, false,
       "Codes match, add device", false, true},
      {"confirm", OutgoingPairingLook::confirming(), code, "Confirm on both devices.", false, true, "Codes match, add device", true, true},
      {"waitingForPeer", OutgoingPairingLook::waitingForPeer(QStringLiteral("Pixel")), code, "Waiting for Pixel to confirm…", true,
       false, "Codes match, add device", false, true},
      {"done", OutgoingPairingLook::done(QStringLiteral("Pixel")), code, "Added Pixel.", false, false, "Done", true, false},
      {"failed", OutgoingPairingLook::failed(QStringLiteral("Not added.")), code, "Not added.", false, false, "Done", true, false},
      // Not busy but no code yet: still nothing to confirm.
      {"confirm without code", OutgoingPairingLook::confirming(), {}, "Confirm on both devices.", false, true,
       "Codes match, add device", false, true},
  };
  for (const Case& c : cases) {
    // Adds the phase name to each failure in this pass, since all rows share the same checks.
    SCOPED_TRACE(c.phase);
    auto view = shown(new PairingView(pairing(c.code, c.look)), 380);
    EXPECT_TRUE(view->statusRow()->isVisible());
    EXPECT_EQ(view->statusText()->text(), QString::fromUtf8(c.status));
    // The spinner is absent, not just hidden, in phases that do not wait, so the pointer itself is
    // compared.
    EXPECT_EQ(view->spinner() != nullptr, c.spinner);
    EXPECT_EQ(view->receiveSwitch()->isEnabled(), c.toggleEnabled);
    EXPECT_TRUE(view->receiveSwitch()->isVisible());
    EXPECT_EQ(view->primaryButton()->text(), QString::fromUtf8(c.primary));
    EXPECT_EQ(view->primaryButton()->isEnabled(), c.primaryEnabled);
    EXPECT_EQ(view->mismatchButton()->isVisible(), c.mismatch);
    // Checks the look and not the view: the primary button's click means close exactly in the
    // finished looks, which keeps its action in step with the "Done" title.
    EXPECT_EQ(c.look.matchAction() == OutgoingPairingLook::MatchAction::close, c.look.finished);
  }
}

TEST(PairingView, NoStatusMeansNoRowAndNoSpinnerWhateverBusySays) {
  // The empty look brings no status, and busy is then forced on, a combination that none of the
  // looks in the phase table has.
  PairingView::Content content = pairing(QStringLiteral("4821"), {});
  content.busy = true;
  auto view = shown(new PairingView(content), 380);
  EXPECT_FALSE(view->statusRow()->isVisible());
  EXPECT_EQ(view->spinner(), nullptr);
  // Busy still counts for the button: the code is there, yet it cannot be confirmed.
  EXPECT_FALSE(view->primaryButton()->isEnabled());
  // The digits are separated by spaces, so the code is announced as single digits and not as one
  // number, 4821.
  EXPECT_EQ(view->codeCells()->accessibleName(), QStringLiteral("Code 4 8 2 1"));
}

// Every switch of the application is on in the same colour: the pairing prompt's and the
// popover's receiving switch.
TEST(PairingView, ItsSwitchIsOnInTheSameColourAsTheReceivingSwitch) {
  auto view = shown(new PairingView(pairing(QStringLiteral("4821"), OutgoingPairingLook::confirming())), 380);
  ReceivingCard card(true, QStringLiteral("Studio"), std::nullopt);
  EXPECT_EQ(view->receiveSwitch()->tint(), card.toggle()->tint());
}

TEST(PairingView, ReportsTheToggleAndBothAnswers) {
  // The confirming look with a code is the one phase in the table where the switch and both
  // buttons can be clicked.
  auto view = shown(new PairingView(pairing(QStringLiteral("4821"), OutgoingPairingLook::confirming())), 380);
  QSignalSpy toggled(view.get(), &PairingView::receiveWithoutAskingChanged);
  QSignalSpy matched(view.get(), &PairingView::matchClicked);
  QSignalSpy mismatched(view.get(), &PairingView::mismatchClicked);
  QTest::mouseClick(view->receiveSwitch(), Qt::LeftButton);
  QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
  QTest::mouseClick(view->mismatchButton(), Qt::LeftButton);
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.at(0).at(0).toBool());
  EXPECT_EQ(matched.count(), 1);
  // This click came after the match click and was still reported. The view only passes answers on;
  // it does not disable its other controls by itself.
  EXPECT_EQ(mismatched.count(), 1);
}

// Records each callback as one line of text, such as "send a Mac", so a test can compare the whole
// sequence at once, order included. The callbacks capture this, so the log must still exist
// whenever one of them is called.
struct PickerLog {
  std::vector<std::string> calls;
  // A flag set to false leaves that callback empty, which is how a caller tells the picker that it
  // does not offer the action. showNearby is never set here; a test that needs it adds it.
  DevicePicker::Actions actions(bool withTap = true, bool withDrop = true, bool withAdd = true) {
    DevicePicker::Actions a;
    a.send = [this](const std::string& id, const QString& name) { calls.push_back("send " + id + " " + name.toStdString()); };
    a.cancel = [this](const std::string& id) { calls.push_back("cancel " + id); };
    if (withTap) {
      a.tapWithoutItems = [this](const std::string& id, const QString& name) {
        calls.push_back("tap " + id + " " + name.toStdString());
      };
    }
    if (withAdd) a.addDevice = [this](const std::string& id) { calls.push_back("add " + id); };
    if (withDrop) {
      // Keeps the number of files only, which is enough to see whether other URLs were filtered
      // out.
      a.drop = [this](const std::string& id, const QString&, const QList<QUrl>& files) {
        calls.push_back("drop " + id + " " + std::to_string(files.size()));
      };
    }
    return a;
  }
};

// Two devices with fixed ids and order. Only the first one's indicator varies; "b" is always in
// the failed state, so tests can also see how a failed send behaves.
std::vector<DevicePicker::Device> myDevices(SendIndicator first) {
  return {{"a", QStringLiteral("Mac"), DevicePlatform::macos, QStringLiteral("Ready"), first},
          {"b", QStringLiteral("Phone"), DevicePlatform::ios, QStringLiteral("Not nearby"), SendIndicator::failed(QStringLiteral("Not reachable"))}};
}

// The click's meaning is chosen from the tile's state first and the items second: a busy tile
// cancels, with or without items; any other tile sends if items are present and otherwise asks for
// them.
TEST(DevicePicker, ClicksSendCancelOrAskForItems) {
  PickerLog log;
  auto picker = shown(new DevicePicker(log.actions()), 440);
  picker->setDevices(myDevices(SendIndicator::idle()), {{"n", QStringLiteral("Pixel"), DevicePlatform::android, DevicePicker::nearbySubtitle(), {}}});
  // Gives the new tiles their places before they are clicked.
  QApplication::processEvents();

  QTest::mouseClick(picker->tile("a"), Qt::LeftButton);  // idle, no items
  picker->setItemsPresent(true);
  QTest::mouseClick(picker->tile("a"), Qt::LeftButton);  // idle, items
  QTest::mouseClick(picker->tile("b"), Qt::LeftButton);  // failed is not busy: sends again
  QTest::mouseClick(picker->tile("n"), Qt::LeftButton);
  // Replaces both lists, so the nearby tile "n" is gone from here on, while "a" is now busy.
  picker->setDevices(myDevices(SendIndicator::sending(0.5)), {});
  QTest::mouseClick(picker->tile("a"), Qt::LeftButton);  // busy
  picker->setItemsPresent(false);
  picker->setDevices(myDevices(SendIndicator::waiting()), {});
  QTest::mouseClick(picker->tile("a"), Qt::LeftButton);  // busy without items still cancels
  // Six clicks give six entries, one each, in the order of the clicks.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"tap a Mac", "send a Mac", "send b Phone", "send n Pixel", "cancel a", "cancel a"}));
  EXPECT_EQ(picker->tile("a")->accessibleDescription(), QStringLiteral("Cancels sending"));
  // The failed tile offers to send, just as its click does; only a busy tile describes itself as
  // cancelling.
  EXPECT_EQ(picker->tile("b")->accessibleDescription(), QStringLiteral("Sends to this device"));
}

TEST(DevicePicker, TapWithoutItemsAndNoCallbackDoesNothing) {
  PickerLog log;
  // Leaves tapWithoutItems empty. Calling an empty std::function throws, so the picker has to test
  // it before the call.
  auto picker = shown(new DevicePicker(log.actions(false)), 440);
  picker->setDevices(myDevices(SendIndicator::idle()), {});
  QTest::mouseClick(picker->tile("a"), Qt::LeftButton);
  EXPECT_TRUE(log.calls.empty());
}

// Sends a drag enter and then a drop straight to the widget and reports whether each was accepted.
// The drop is sent even if the enter was refused, unlike in a real drag, so the drop handler has
// to refuse by itself. Both result pointers are written unconditionally and must not be null.
void drop(QWidget* target, const QList<QUrl>& urls, bool* enterAccepted, bool* dropAccepted) {
  // The events only point to this object, so it has to live until both have been handled;
  // sendEvent() is synchronous, which makes a local enough.
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  *enterAccepted = enter.isAccepted();
  QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &dropped);
  *dropAccepted = dropped.isAccepted();
}

TEST(DevicePicker, DropsPassFileURLsOnlyAndRefuseTheRest) {
  PickerLog log;
  auto picker = shown(new DevicePicker(log.actions()), 440);
  picker->setDevices(myDevices(SendIndicator::idle()), {});
  const QUrl web(QStringLiteral("https://example.org"));
  bool entered = false, accepted = false;
  // A mixed drop is accepted for the sake of its files: of three URLs the web address is left out
  // and two files are passed on, hence "drop a 2".
  drop(picker->tile("a"),
       {QUrl::fromLocalFile(QStringLiteral("/tmp/one")), web, QUrl::fromLocalFile(QStringLiteral("/tmp/two"))}, &entered, &accepted);
  EXPECT_TRUE(entered);
  EXPECT_TRUE(accepted);
  // With no file among the URLs the drop is refused and the callback is not called, so the log
  // keeps its single entry.
  drop(picker->tile("b"), {web}, &entered, &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"drop a 2"}));

  PickerLog noDrops;
  auto closed = shown(new DevicePicker(noDrops.actions(true, false)), 440);
  closed->setDevices(myDevices(SendIndicator::idle()), {});
  // Without a drop callback the tile does not register for drops at all, so a drag is never
  // offered to it.
  EXPECT_FALSE(closed->tile("a")->acceptDrops());
}

TEST(DevicePicker, OnlyNearbyTilesHaveAnAddDeviceMenu) {
  PickerLog log;
  auto picker = shown(new DevicePicker(log.actions()), 440);
  picker->setDevices(myDevices(SendIndicator::idle()), {{"n", QStringLiteral("Pixel"), DevicePlatform::android, {}, {}}});
  // A device that is already one of the user's own gets no menu, shown by a null pointer.
  EXPECT_EQ(picker->makeContextMenu("a", picker.get()), nullptr);
  // The caller owns the menu. Declared after the picker, it is also destroyed before it.
  std::unique_ptr<QMenu> menu(picker->makeContextMenu("n", picker.get()));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Add Device"));
  // Runs the entry's handler directly, without opening the menu, which would wait for input.
  menu->actions().at(0)->trigger();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"add n"}));

  PickerLog withoutAdd;
  auto plain = shown(new DevicePicker(withoutAdd.actions(true, true, false)), 440);
  plain->setDevices({}, {{"n", QStringLiteral("Pixel"), DevicePlatform::android, {}, {}}});
  std::unique_ptr<QMenu> empty(plain->makeContextMenu("n", plain.get()));
  ASSERT_NE(empty, nullptr);
  // A nearby device without an add callback gets an empty menu and not null, so a caller has to
  // check for both before showing one.
  EXPECT_TRUE(empty->isEmpty());
}

TEST(DevicePicker, HintsAndHeaderButtonFollowTheListsAndActions) {
  PickerLog log;
  // A copy of the log's callbacks, extended with showNearby, which is what makes the header button
  // appear.
  DevicePicker::Actions actions = log.actions();
  int nearbyShown = 0;
  actions.showNearby = [&nearbyShown] { ++nearbyShown; };
  auto picker = shown(new DevicePicker(actions), 440);
  // No devices have been set yet, so both lists are empty and each shows its hint.
  EXPECT_TRUE(picker->myDevicesHint()->isVisible());
  EXPECT_EQ(picker->myDevicesHint()->text(), QStringLiteral("No devices yet. Add one from Nearby to send without asking."));
  EXPECT_TRUE(picker->nearbyHint()->isVisible());
  // A wired desktop is on no Wi-Fi.
  ASSERT_NE(picker->nearbyHint()->findChild<VeText*>(), nullptr);
  EXPECT_EQ(picker->nearbyHint()->findChild<VeText*>()->text(), QStringLiteral("Looking for devices on this network…"));
  ASSERT_NE(picker->addDeviceButton(), nullptr);
  QTest::mouseClick(picker->addDeviceButton(), Qt::LeftButton);
  EXPECT_EQ(nearbyShown, 1);
  picker->setDevices(myDevices(SendIndicator::idle()), {{"n", QStringLiteral("Pixel"), DevicePlatform::android, {}, {}}});
  // Both lists now have entries, so both hints go; they are hidden and remain reachable through
  // their getters.
  EXPECT_FALSE(picker->myDevicesHint()->isVisible());
  EXPECT_FALSE(picker->nearbyHint()->isVisible());

  auto bare = shown(new DevicePicker(PickerLog().actions()), 440);
  // These actions include addDevice but not showNearby, so the header button depends on showNearby
  // alone.
  EXPECT_EQ(bare->addDeviceButton(), nullptr);
}

// Tiles are matched by device id and updated in place. Building them anew with each state would
// restart the spinner and lose a press or the focus in the middle of a send.
TEST(DevicePicker, TilesAndTheirSpinnerSurviveStateChanges) {
  PickerLog log;
  auto picker = shown(new DevicePicker(log.actions()), 440);
  picker->setDevices(myDevices(SendIndicator::connecting()), {});
  DeviceTile* tile = picker->tile("a");
  SpinningArc* spinner = tile->spinner();
  ASSERT_NE(spinner, nullptr);
  picker->setDevices(myDevices(SendIndicator::waiting()), {});
  // Runs pending deletes first, so a tile or spinner that had been replaced would really be gone
  // before the pointers are compared.
  settle();
  EXPECT_EQ(picker->tile("a"), tile);
  // Connecting and waiting both show a spinner, so the same one goes on turning across the change.
  EXPECT_EQ(tile->spinner(), spinner);
  EXPECT_EQ(tile->accessibleName(), QStringLiteral("Mac, Waiting to accept…"));
  picker->setDevices(myDevices(SendIndicator::sending(0.1)), {});
  settle();
  // Sending has a known progress, so the spinner is removed while the tile stays.
  EXPECT_EQ(tile->spinner(), nullptr);
  // A device that leaves loses its tile; the others keep theirs.
  DeviceTile* other = picker->tile("b");
  // Takes only the second entry, "b". It moves from second place to first and must still keep its
  // tile.
  picker->setDevices({myDevices(SendIndicator::idle())[1]}, {});
  settle();
  EXPECT_EQ(picker->tile("a"), nullptr);
  EXPECT_EQ(picker->tile("b"), other);
}

TEST(DeviceTile, SpinnerTurnsWithAnimationsOnAndStandsStillWithThemOff) {
  // Set explicitly, because the switch is static and shared by the whole process.
  Animations::setEnabled(true);
  auto tile = shown(new DeviceTile, 92);
  tile->setIndicator(SendIndicator::connecting());
  QApplication::processEvents();
  ASSERT_NE(tile->spinner(), nullptr);
  EXPECT_TRUE(tile->spinner()->isTurning());
  Animations::setEnabled(false);
  // Goes through idle, because a direct step from connecting to waiting keeps the spinner that is
  // already turning.
  tile->setIndicator(SendIndicator::idle());
  tile->setIndicator(SendIndicator::waiting());
  QApplication::processEvents();
  EXPECT_FALSE(tile->spinner()->isTurning());
  // A still spinner rests at angle 0 and does not stop at some arbitrary point of its turn.
  EXPECT_EQ(tile->spinner()->angle(), 0);
}

// Holds and releases must balance, whatever mix of show, hide and deletion the view goes through:
// at the end there are two of each.
TEST(NearbyDevicesView, OneHoldPerShowAndOneReleasePerHide) {
  int holds = 0, releases = 0;
  // Kept as a raw pointer first, because the callbacks must be in place before shown() makes the
  // view visible; otherwise the first hold would be missed.
  auto* view = new NearbyDevicesView;
  view->onShown = [&holds] { ++holds; };
  view->onHidden = [&releases] { ++releases; };
  auto owned = shown(view);
  EXPECT_EQ(holds, 1);
  view->show();  // already shown: no second hold
  EXPECT_EQ(holds, 1);
  view->hide();
  view->hide();
  // The second hide() changes nothing and so releases nothing.
  EXPECT_EQ(releases, 1);
  view->show();
  EXPECT_EQ(holds, 2);
  owned.reset();  // deleted while shown
  // Deleting a visible view has to release its hold too. The counters are declared before the
  // view, so the callback can still write to them at that point.
  EXPECT_EQ(releases, 2);
}

TEST(NearbyDevicesView, RowsAreKeyedByIDAndPickTheirDevice) {
  auto view = shown(new NearbyDevicesView, 380);
  view->resize(380, 400);
  EXPECT_TRUE(view->emptyState()->isVisible());
  // Two devices with the same name and platform, so only the id can tell their rows apart.
  view->setDevices({{"a", QStringLiteral("Pixel"), DevicePlatform::android}, {"b", QStringLiteral("Pixel"), DevicePlatform::android}});
  QApplication::processEvents();
  EXPECT_FALSE(view->emptyState()->isVisible());
  auto rows = view->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Add Pixel, Android"));
  QSignalSpy picked(view.get(), &NearbyDevicesView::pairRequested);
  // The free space between the name and "Add" picks the device too.
  QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(rows[1]->width() - 90, rows[1]->height() / 2));
  ASSERT_EQ(picked.count(), 1);
  // The signal carries the id, which proves that the second of two equal-looking rows was picked.
  EXPECT_EQ(picked.at(0).at(0).value<std::string>(), "b");
  view->setDevices({{"b", QStringLiteral("Pixel"), DevicePlatform::android}});
  settle();
  ASSERT_EQ(view->rows().size(), 1u);
  // The row for "b" is the same widget as before, although it moved from second to first place
  // when "a" left.
  EXPECT_EQ(view->rows()[0], rows[1]);
}

// Makes an offer with count text items whose ids are "i0", "i1" and so on, distinct so that rows
// can be matched to them. A count of 0 leaves the list free for a test's own items. A known sender
// gets a device record, which decides whether the card offers to add the sender.
OfferPrompt offerOf(std::size_t count, bool known) {
  OfferPrompt prompt;
  prompt.id = "offer";
  prompt.sender.name = "";
  if (known) {
    KnownDevice device;
    device.id = "k";
    device.name = "Mac";
    prompt.sender.known = device;
  }
  for (std::size_t i = 0; i < count; ++i) prompt.items.push_back(OfferItem::makeText("i" + std::to_string(i), "text"));
  return prompt;
}

// The card shows at most four items and counts the rest in a line of text: 4 items need no line, 5
// give "and 1 more", and 12 give 12 - 4 = 8 more.
TEST(IncomingRequestCard, RowsMoreLineAndAnswers) {
  const std::pair<std::size_t, std::optional<QString>> counts[] = {
      {1, std::nullopt}, {4, std::nullopt}, {5, QStringLiteral("and 1 more")}, {12, QStringLiteral("and 8 more")}};
  for (const auto& [count, more] : counts) {
    auto card = shown(new IncomingRequestCard(offerOf(count, false)), 380);
    EXPECT_EQ(card->itemRows().size(), std::min<std::size_t>(count, 4)) << count;
    // The line exists in each case and is only hidden, so its pointer can be used without a check.
    EXPECT_EQ(card->moreText()->isVisible(), more.has_value()) << count;
    if (more) {
      EXPECT_EQ(card->moreText()->text(), *more);
    }
  }
  auto unknown = shown(new IncomingRequestCard(offerOf(1, false)), 380);
  EXPECT_EQ(unknown->nameText()->text(), QStringLiteral("Unknown device"));
  EXPECT_TRUE(unknown->unknownLabel()->isVisible());
  EXPECT_TRUE(unknown->acceptAndAddButton()->isVisible());
  QSignalSpy decided(unknown.get(), &IncomingRequestCard::decided);
  QTest::mouseClick(unknown->declineButton(), Qt::LeftButton);
  QTest::mouseClick(unknown->acceptButton(), Qt::LeftButton);
  QTest::mouseClick(unknown->acceptAndAddButton(), Qt::LeftButton);
  // All three clicks are reported on the same card: it does not lock itself after the first
  // answer, so its owner has to act on the decision and take the card away.
  ASSERT_EQ(decided.count(), 3);
  EXPECT_EQ(decided.at(0).at(0).value<OfferDecision>(), OfferDecision::decline);
  EXPECT_EQ(decided.at(1).at(0).value<OfferDecision>(), OfferDecision::accept);
  EXPECT_EQ(decided.at(2).at(0).value<OfferDecision>(), OfferDecision::acceptAndAdd);

  auto known = shown(new IncomingRequestCard(offerOf(1, true)), 380);
  // A known sender needs neither the warning label nor the button that would add it.
  EXPECT_FALSE(known->unknownLabel()->isVisible());
  EXPECT_FALSE(known->acceptAndAddButton()->isVisible());
}

TEST(IncomingRequestCard, RowsStayWithTheirItemsWhenTheOfferChanges) {
  auto card = shown(new IncomingRequestCard(offerOf(3, true)), 380);
  const auto before = card->itemRows();
  OfferPrompt changed = offerOf(3, true);
  // Removes the first item, so "i1" and "i2" move up by one place. Matching rows by position would
  // keep rows 0 and 1; matching by id keeps rows 1 and 2, as the checks below demand.
  changed.items.erase(changed.items.begin());
  card->setPrompt(changed);
  settle();
  ASSERT_EQ(card->itemRows().size(), 2u);
  EXPECT_EQ(card->itemRows()[0], before[1]);
  EXPECT_EQ(card->itemRows()[1], before[2]);
}

// A peer chooses how long its name and items are (an offer may hold a link of nearly 1 MiB):
// the card holds previews of them, and the whole items stay with the prompt.
TEST(IncomingRequestCard, HoldsOnlyPreviewsOfWhatThePeerChose) {
  // 20 characters of address and 1,048,576 more, far beyond what a row could show or a layout
  // should have to measure.
  const std::string link = "https://example.com/" + std::string(1 << 20, 'a');
  OfferPrompt prompt = offerOf(0, false);
  prompt.sender.name = std::string(4096, 'N');
  prompt.items.push_back(OfferItem::makeURL("u", link));
  prompt.items.push_back(OfferItem::makeFile("f", std::string(1 << 20, 'f') + ".txt", 1, "text/plain"));
  auto card = shown(new IncomingRequestCard(prompt), 380);
  ASSERT_EQ(card->itemRows().size(), 2u);
  for (OfferItemRow* row : card->itemRows()) {
    // The limit includes the ellipsis (U+2026) that marks the cut.
    EXPECT_LE(row->summary().size(), qsizetype(Text::previewCharacters));
    EXPECT_TRUE(row->summary().endsWith(QChar(0x2026)));
    // The accessible name may add a few words to the summary, so it gets 16 characters more, but
    // it must not bring back the full text.
    EXPECT_LE(row->accessibleName().size(), qsizetype(Text::previewCharacters) + 16);
  }
  EXPECT_TRUE(card->itemRows()[0]->summary().startsWith(QStringLiteral("https://example.com/aaa")));
  EXPECT_LE(card->nameText()->text().size(), qsizetype(Text::previewCharacters));
  EXPECT_EQ(card->prompt().items[0].url, link) << "the offer itself stays whole";
}

// A one-line title too long for its row keeps its beginning and loses its end, never a piece of
// its middle: the offer's item rows and the recent items' titles.
TEST(OneLineTitles, AreCutAtTheEnd) {
  const std::string text = "second text, accepted from the notification while the window was closed";
  OfferPrompt prompt = offerOf(0, true);
  prompt.items.push_back(OfferItem::makeText("t", text));
  auto card = shown(new IncomingRequestCard(prompt), 300);
  ASSERT_EQ(card->itemRows().size(), 1u);
  // Lives on the stack, so it cannot go through shown(), which would delete it; it is sized and
  // shown by hand and then waited for.
  RecentLine line(QStringLiteral("text.alignleft"), QString::fromStdString(text), QStringLiteral("From Pixel"), false,
                  nullptr);
  line.resize(240, line.sizeHint().height());
  line.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
  // value(0) gives an empty string if there are no visible lines, so the checks below fail cleanly
  // where an index would be out of range.
  for (const QString& shownText : {card->itemRows()[0]->shownSummary(), line.titleText()->visibleLines().value(0)}) {
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("second text, acc"))) << shownText.toStdString();
    EXPECT_TRUE(shownText.endsWith(QChar(0x2026))) << shownText.toStdString();
    // The text is plain ASCII, so its size in bytes equals its number of characters and the two
    // sizes can be compared.
    EXPECT_LT(shownText.size(), qsizetype(text.size()));
  }
}

TEST(GradientProgressBar, AnnouncesTheTruncatedPercent) {
  auto bar = shown(new GradientProgressBar, 200);
  bar->setValue(0.999);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar.get());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
  // 0.999 is 99.9 percent and is cut to 99, not rounded to 100, so the bar never announces
  // completion too early.
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("99 percent"));
  EXPECT_EQ(GradientProgressBar::fillWidth(200, 0), 6);
  // NaN compares false with every number and would slip through a plain range check, so it needs
  // its own case; it counts as no progress.
  EXPECT_EQ(GradientProgressBar::fillWidth(200, std::nan("")), 6);
  EXPECT_EQ(GradientProgressBar::fillWidth(200, -1), 6);
  EXPECT_EQ(GradientProgressBar::fillWidth(200, 0.5), 100);
  // The value is limited to 1, so 3 fills the 200 and no more. At the other end, 0 and -1 still
  // leave a fill of 6, so the bar is never empty.
  EXPECT_EQ(GradientProgressBar::fillWidth(200, 3), 200);
}

TEST(PeerText, ShowsAsPlainTextEverywhere) {
  // Names and texts that a peer chooses, with markup and mnemonics in them, come out as typed.
  const QString hostile = QStringLiteral("<b>Bob</b> & <img src=x>");
  PairingView::Content content;
  content.peerName = hostile;
  auto pairingView = shown(new PairingView(content), 380);
  // The title may wrap at this width, so its visible lines are joined with spaces before the
  // comparison. Tags that were interpreted, or an ampersand taken as a mnemonic, would be missing
  // from the result.
  EXPECT_EQ(pairingView->titleText()->visibleLines().join(QLatin1Char(' ')), QStringLiteral("Add ") + hostile + QLatin1Char('?'));

  OfferPrompt prompt = offerOf(1, false);
  prompt.sender.name = hostile.toStdString();
  auto card = shown(new IncomingRequestCard(prompt), 380);
  EXPECT_EQ(card->nameText()->visibleLines(), QStringList{hostile});

  // No view uses QLabel's guessing text format: every gallery state is checked.
  for (const gallery::Sheet& sheet : gallery::sheets()) {
    for (const gallery::Cell& cell : sheet.cells) {
      std::unique_ptr<QWidget> widget(cell.make());
      // Searches the children at all depths, so labels nested inside other controls are checked
      // too.
      for (QLabel* label : widget->findChildren<QLabel*>()) {
        // QLabel's default, AutoText, treats text that looks like markup as rich text, so each
        // label has to be set to plain text explicitly. The message names the sheet and state of
        // the label that was not.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << sheet.name.toStdString() << " " << cell.state.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace velto

