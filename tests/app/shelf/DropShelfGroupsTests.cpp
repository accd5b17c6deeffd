// The drop shelf outside its panel, offscreen: the settings group, the list of waiting sends
// and the onboarding step, over a shelf without global input (as in a Wayland session) and
// one that has it.
#include <QApplication>
#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

#include "ShelfFakes.hpp"
#include "TempFolder.hpp"
#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/DropShelfOnboardingScreen.hpp"
#include "app/shelf/DropShelfSettingsGroup.hpp"
#include "app/shelf/DropShelfWaitingGroup.hpp"
#include "app/windows/PopoverView.hpp"
#include "app/shelf/ShortcutRecorder.hpp"
#include "ui/design/KeyCaps.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto {
namespace {

// Reads the stored preference itself, not the controller's live value. A preference that was never
// written comes back empty, which equals neither true nor false, so a comparison with false also
// proves that a value was saved.
std::optional<bool> storedEnabled(const testing::ShelfFixture& f) {
  return f.defaults->boolean(DropShelfController::enabledKey);
}

// Builds a send around a file that exists: the first call for a path writes one byte, and later
// calls leave it alone, so two sends can share one path. The id "pc" gives the name "Office PC",
// and other ids give "Pixel 8".
QueuedSend queued(const std::string& id, const std::string& device, const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) std::ofstream(file) << "x";
  QueuedSend send;
  send.id = id;
  send.deviceID = device;
  send.deviceName = device == "pc" ? "Office PC" : "Pixel 8";
  send.items = {OutgoingItem::makeFile(file)};
  return send;
}

// The group takes its list from setWaiting here and the cancel callback only records. A click
// therefore changes nothing in the list until the test hands over a shorter one, the part the
// shelf plays in the next test.
TEST(DropShelfWaitingGroup, AbsentWhenEmptyAndEachCancelRemovesItsOwnEntry) {
  testing::TempFolder folder;
  std::vector<QueuedSend> cancelled;
  QWidget window;
  // The window is the parent and deletes the group, so the reference from new stays valid for the
  // whole test and needs no delete.
  auto& group = *new DropShelfWaitingGroup({}, [&](const QueuedSend& send) { cancelled.push_back(send); }, &window);
  window.show();
  EXPECT_TRUE(group.isHidden());
  EXPECT_EQ(group.group(), nullptr);

  // Two sends to one device with one title: the button still names exactly its own.
  group.setWaiting({queued("1", "pc", folder.path() / "a.pdf"), queued("2", "pc", folder.path() / "a.pdf"),
                    queued("3", "px", folder.path() / "b.jpg")});
  ASSERT_FALSE(group.isHidden());
  ASSERT_NE(group.group(), nullptr);
  const auto rows = group.group()->findChildren<VeRow*>();
  ASSERT_EQ(rows.size(), 3);
  // A divider separates a row from the one below it, so the last row has none. With three rows
  // that is true, true, false.
  EXPECT_TRUE(rows[0]->hasDivider());
  EXPECT_TRUE(rows[1]->hasDivider());
  EXPECT_FALSE(rows[2]->hasDivider());
  EXPECT_EQ(rows[2]->titleText()->text(), QStringLiteral("b.jpg"));
  const auto buttons = group.group()->findChildren<QAbstractButton*>();
  ASSERT_EQ(buttons.size(), 3);
  // Buttons 0 and 1 carry the same name, as both sends are titled "a.pdf" and go to "pc". Only the
  // id handed to the callback shows which one was hit: button 1 must give "2".
  EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("Don't send a.pdf"));
  buttons[1]->click();
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].id, "2");

  // As the shelf does: the list without the cancelled send; the last one takes the group along.
  std::vector<QueuedSend> left = group.waiting();
  // Matching by id matters: device and title are equal for "1" and "2", so matching on those would
  // take out both.
  std::erase_if(left, [&](const QueuedSend& send) { return send.id == cancelled[0].id; });
  group.setWaiting(left);
  // Widgets released with deleteLater stay children until this event is delivered. Without it,
  // findChildren could still count rows of the old list and find more than two.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(group.group()->findChildren<VeRow*>().size(), 2);
  EXPECT_FALSE(group.group()->findChildren<VeRow*>()[1]->hasDivider());
  group.setWaiting({});
  EXPECT_TRUE(group.isHidden());
  EXPECT_EQ(group.group(), nullptr);
}

// This constructor ties the group to the controller: drops on the shelf fill the list and the
// buttons cancel in the shelf's own queue, with no setWaiting call from the test. The device is
// known but not marked ready, so what is dropped on it stays queued.
TEST(DropShelfWaitingGroup, FollowsTheShelfsQueueAndCancelsThroughIt) {
  testing::ShelfFixture f;
  DeviceEntry away;
  away.id = "b";
  away.name = "Office PC";
  away.known = true;
  f.ports.entries = {away};
  QWidget window;
  auto* group = new DropShelfWaitingGroup(*f.shelf, &window);
  window.show();
  EXPECT_TRUE(group->isHidden());

  f.dropOn(away, {SharedItem::text("first")});
  f.dropOn(away, {SharedItem::text("second")});
  ASSERT_FALSE(group->isHidden());
  ASSERT_EQ(group->group()->findChildren<QAbstractButton*>().size(), 2);
  // Button 0 belongs to the oldest drop. Cancelling it leaves "second" as the only entry, which
  // both the queue and the remaining row must show; a text's title is the text in curly quotes.
  group->group()->findChildren<QAbstractButton*>()[0]->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(f.shelf->waiting().size(), 1u);
  EXPECT_EQ(f.shelf->waiting()[0].title(), "\u201csecond\u201d");
  const auto rows = group->group()->findChildren<VeRow*>();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->titleText()->text(), QStringLiteral("\u201csecond\u201d"));

  // The button is looked up again because the list changed after the first click and an old
  // pointer may be dead. No deferred deletes need delivering this time, since the checks read just
  // the queue and whether the group is hidden.
  group->group()->findChildren<QAbstractButton*>()[0]->click();
  EXPECT_TRUE(f.shelf->waiting().empty());
  EXPECT_TRUE(group->isHidden());
}

// The waiting group has its place in the popover's order even while empty, but is listed only when
// it has sends: third, after sendTo and before recent.
TEST(DropShelfWaitingGroup, ThePopoverShowsItBetweenItsDevicesAndItsRecentItemsWhileSendsWait) {
  using Element = PopoverView::Element;
  testing::TempFolder folder;
  PopoverView popover({}, {});
  auto* waiting = new DropShelfWaitingGroup({}, {});
  popover.setWaitingSends(waiting);
  popover.setState({});
  popover.show();
  const std::vector<Element> without{Element::receivingCard, Element::sendTo, Element::recent, Element::bottomBar};
  EXPECT_EQ(popover.visibleElements(), without);
  // Only the group is told about the send. The popover gets no call of its own, so its element
  // list has to follow the group's state both here and when the list empties again.
  waiting->setWaiting({queued("1", "pc", folder.path() / "a.pdf")});
  EXPECT_EQ(popover.visibleElements(), (std::vector<Element>{Element::receivingCard, Element::sendTo, Element::waitingSends,
                                                             Element::recent, Element::bottomBar}));
  waiting->setWaiting({});
  EXPECT_EQ(popover.visibleElements(), without);
}

// The fixture starts with the shelf off. Each click on the switch must reach the live value, the
// stored one and the rows shown, in both directions.
TEST(DropShelfSettingsGroup, ShowsTheShortcutRowWhileTheShelfIsOn) {
  testing::ShelfFixture f(false);
  DropShelfController& shelf = *f.shelf;
  DropShelfSettingsGroup settings(shelf);
  settings.show();
  EXPECT_EQ(settings.group()->label()->titleText()->text().toUpper(), QStringLiteral("DROP SHELF"));
  ASSERT_NE(settings.group()->footer(), nullptr);
  // The first argument of footerText follows the switch: false here, true after the click below.
  // Only the text for the shelf being on mentions clicking the shortcut, because the row to click
  // exists only then.
  EXPECT_EQ(settings.group()->footer()->text(), DropShelfSettingsGroup::footerText(false, true));
  EXPECT_FALSE(settings.group()->footer()->text().contains(QStringLiteral("click the shortcut")))
      << "no shortcut shows while off";
  EXPECT_FALSE(settings.toggleRow()->isOn());
  EXPECT_FALSE(settings.toggleRow()->hasDivider());
  EXPECT_EQ(settings.shortcutRow(), nullptr);
  EXPECT_EQ(settings.unavailableNote(), nullptr);

  settings.toggleRow()->toggle()->click();
  EXPECT_TRUE(shelf.enabled().get());
  EXPECT_EQ(storedEnabled(f), true);
  ASSERT_NE(settings.shortcutRow(), nullptr);
  EXPECT_TRUE(settings.toggleRow()->hasDivider());
  EXPECT_EQ(settings.shortcutRow()->titleText()->text(), QStringLiteral("Shortcut"));
  EXPECT_EQ(settings.recorder()->caps()->capTexts(), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Alt")}));
  // Delivers pending deletions before the footer is looked at again, so that the text read is the
  // one for the shelf being on and not a leftover of the earlier state.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(settings.group()->footer(), nullptr);
  EXPECT_EQ(settings.group()->footer()->text(), DropShelfSettingsGroup::footerText(true, true));
  EXPECT_TRUE(settings.group()->footer()->text().contains(QStringLiteral("click the shortcut")));

  settings.toggleRow()->toggle()->click();
  EXPECT_FALSE(shelf.enabled().get());
  EXPECT_EQ(storedEnabled(f), false);
  EXPECT_EQ(settings.shortcutRow(), nullptr);
}

// The second false takes global input away. The settings then show a note in place of the footer,
// and the onboarding step blocks turning the shelf on but still lets the user decline.
TEST(DropShelfSettingsGroup, WithoutGlobalInputTheSwitchIsDisabledWithANote) {
  testing::ShelfFixture f(false, false);
  DropShelfController& shelf = *f.shelf;
  DropShelfSettingsGroup settings(shelf);
  settings.show();
  EXPECT_FALSE(settings.toggleRow()->toggle()->isEnabled());
  ASSERT_NE(settings.unavailableNote(), nullptr);
  EXPECT_EQ(settings.unavailableNote()->text(), QString::fromUtf8(DropShelfController::unavailableNote));
  EXPECT_EQ(settings.group()->footer(), nullptr) << "the note says it all";

  DropShelfOnboardingScreen screen(shelf);
  screen.show();
  EXPECT_FALSE(screen.turnOn()->isEnabled());
  EXPECT_TRUE(screen.notNow()->isEnabled());
}

// The inner block destroys the first screen before the second is built, so the second can learn
// the choice only from the shelf and not from the earlier screen.
TEST(DropShelfOnboardingScreen, TheChoiceAppliesAtOnceAndShowsTheShortcutBoxWhileOn) {
  testing::ShelfFixture f(false);
  DropShelfController& shelf = *f.shelf;
  {
    DropShelfOnboardingScreen screen(shelf);
    screen.resize(420, 640);
    screen.show();
    // No choice is a state of its own: a shelf that is merely off must not appear as "not now"
    // already picked. Hence an empty optional and neither option selected.
    EXPECT_EQ(screen.picked(), std::nullopt);
    EXPECT_FALSE(screen.turnOn()->selected());
    EXPECT_FALSE(screen.notNow()->selected());
    EXPECT_TRUE(screen.shortcutBox()->isHidden());
    EXPECT_EQ(screen.turnOn()->detail(), QStringLiteral("Uses Ctrl and Alt. You can change them."));
    // The line names the keys of the shortcut as it is now.
    shelf.setShortcut(ShelfShortcut{ShelfShortcut::shift | ShelfShortcut::command});
    EXPECT_EQ(screen.turnOn()->detail(), QStringLiteral("Uses Shift and Super. You can change them."));
    shelf.setShortcut(ShelfShortcut::standard());

    // One click selects the option, enables the shelf and stores the setting, with no confirming
    // step after it. The click on the other option below must undo all three and store false.
    QTest::mouseClick(screen.turnOn(), Qt::LeftButton);
    EXPECT_TRUE(screen.turnOn()->selected());
    EXPECT_FALSE(screen.shortcutBox()->isHidden());
    EXPECT_TRUE(shelf.enabled().get());
    EXPECT_EQ(storedEnabled(f), true);

    QTest::mouseClick(screen.notNow(), Qt::LeftButton);
    EXPECT_TRUE(screen.notNow()->selected());
    EXPECT_FALSE(screen.turnOn()->selected());
    EXPECT_TRUE(screen.shortcutBox()->isHidden());
    EXPECT_FALSE(shelf.enabled().get());
    EXPECT_EQ(storedEnabled(f), false);
  }
  // Shown again with the shelf on: "Turn it on" is chosen and the box shows.
  shelf.setEnabled(true);
  DropShelfOnboardingScreen again(shelf);
  again.show();
  EXPECT_EQ(again.picked(), true);
  EXPECT_TRUE(again.turnOn()->selected());
  EXPECT_FALSE(again.shortcutBox()->isHidden());
}

}  // namespace
}  // namespace velto
