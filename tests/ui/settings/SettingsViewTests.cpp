// The settings pages over a real hub: the groups write through the core at once, the device
// list and a device's page follow the hub's devices and change them only through its operations.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "BoundViewsFixture.hpp"
#include "ui/settings/ClipboardSettingsGroup.hpp"
#include "ui/devices/DeviceListRow.hpp"
#include "ui/devices/DeviceListScreen.hpp"
#include "ui/devices/DevicePage.hpp"
#include "ui/settings/GeneralSettingsGroup.hpp"
#include "kit/DeviceName.hpp"
#include "ui/settings/ReceivingSettingsGroup.hpp"
#include "ui/design/controls/VeConfirmSheet.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeSegmented.hpp"
#include "ui/design/controls/VeSegmentedRow.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextField.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto::testing {
namespace {

// The id is 64 characters, 16 distinct ones and then 48 zeros, so any digit taken from beyond the
// sixteenth would show as a 0. The fingerprint raises the letters to upper case and splits the
// digits into groups of four.
TEST(SettingsText, FooterCarriesTheVersionAndTheIdsFirstSixteenDigits) {
  const std::string id = "9fa0c3e1b2d47a65" + std::string(48, '0');
  EXPECT_EQ(GeneralSettingsGroup::fingerprint(id), QStringLiteral("9FA0 C3E1 B2D4 7A65"));
  EXPECT_EQ(GeneralSettingsGroup::footerText(QStringLiteral("1.4"), id),
            QStringLiteral("Velto 1.4 · ID 9FA0 C3E1 B2D4 7A65"));
  // An empty version still leaves the space on each side of it, which is why two spaces stand
  // before the dot.
  EXPECT_EQ(GeneralSettingsGroup::footerText({}, id), QStringLiteral("Velto  · ID 9FA0 C3E1 B2D4 7A65"))
      << "no version: the two parts meet";
}

// Checks two plain functions without a hub: the status text and colour made from a device and its
// readiness, and the order of the list.
TEST(SettingsText, StatusAndOrderOfPairedDevices) {
  KnownDevice device(idOf('a'), "A", DevicePlatform::ios, "i", "p", std::nullopt, false, Date{1});
  struct Case {
    bool blocked;
    bool ready;
    const char* text;
    ColorToken color;
  };
  // Blocked is tried with ready both true and false and gives the same text and colour, so the
  // block must be decided before nearness is looked at.
  for (const Case& c : {Case{true, true, "Blocked", ColorToken::veMuted}, Case{true, false, "Blocked", ColorToken::veMuted},
                        Case{false, true, "Ready", ColorToken::veSuccess},
                        Case{false, false, "Not nearby", ColorToken::veMuted}}) {
    device.blocked = c.blocked;
    const DeviceStatus status = DeviceStatus::of(device, c.ready);
    EXPECT_EQ(status.text, QString::fromLatin1(c.text));
    EXPECT_EQ(status.color, c.color);
  }
  std::vector<KnownDevice> devices;
  // The devices are stored as c, a, b, d with dates 5, 2, 2, 1. Sorting by date gives d, then a
  // and b in stored order, then c, so the sort has to be stable.
  for (auto [id, added] : {std::pair{'c', 5.0}, {'a', 2.0}, {'b', 2.0}, {'d', 1.0}})
    devices.emplace_back(idOf(id), "", DevicePlatform::ios, "", "", std::nullopt, false, Date{added});
  std::string order;
  for (const KnownDevice& d : DeviceListScreen::sorted(devices)) order += d.id[0];
  EXPECT_EQ(order, "dabc") << "oldest first; equal dates keep the stored order";
}

// Shared helpers for the view tests. A test acts on a widget, calls settle() when the change goes
// through the device store, and then reads the result back from the core with device() rather than
// from the widget.
class SettingsViews : public BoundViews {
 protected:
  // Counts the hub's settings notices from here on.
  void countSettingsChanges() {
    // Subscribing does not itself count as a change: the tests expect exact totals made up only of
    // the edits that follow this call.
    settingsChanges = 0;
    watch = core->settings().subscribe([this](const ReceiveSettings&) { ++settingsChanges; });
  }
  // QTest delivers the press and release to the button before returning, so directly connected
  // handlers have run by the next line.
  static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static QAbstractButton* segment(VeSegmentedRow* row, int index) { return row->segmented()->segments().at(index); }
  std::optional<KnownDevice> device(char id) const { return core->knownDevice(idOf(id)); }
  // The order matters: finished writes may leave events queued for the views, and handling events
  // first would leave those unprocessed when the test makes its checks.
  void settle() {
    waitForStoreWrites();
    QApplication::processEvents();
  }

  int settingsChanges = 0;
  // Declared after the counter, so it is destroyed first. Its callback writes to the counter
  // through this fixture.
  Subscription watch;
};

TEST_F(SettingsViews, NameFieldStoresEveryKeystrokeAsTyped) {
  bool welcomed = false;
  auto group = shown(new GeneralSettingsGroup(*core, [&] { welcomed = true; }, nullptr));
  EXPECT_EQ(group->nameField()->text(), QStringLiteral("Test Laptop"));
  EXPECT_EQ(group->footer()->text(), GeneralSettingsGroup::footerText(QString(), core->identity().id));
  countSettingsChanges();
  group->nameField()->selectAll();
  // With the whole text selected, one Backspace removes all of it, so clearing the field counts as
  // a single change.
  QTest::keyClick(group->nameField(), Qt::Key_Backspace);
  EXPECT_EQ(core->settings().get().name, "") << "clearing the field stores an empty name";
  QTest::keyClicks(group->nameField(), QStringLiteral(" Den "));
  EXPECT_EQ(core->settings().get().name, " Den ") << "spaces are stored too";
  // One Backspace and the five characters of " Den ", both spaces included, make six.
  EXPECT_EQ(settingsChanges, 6) << "one change per keystroke";

  // Settings are written as a whole, so the current ones are copied and only the name is replaced.
  // The write comes from outside the field, which has to pick it up from the hub.
  ReceiveSettings renamed = core->settings().get();
  renamed.name = "Elsewhere";
  core->setSettings(renamed);
  EXPECT_EQ(group->nameField()->text(), QStringLiteral("Elsewhere")) << "the field follows the settings";

  click(group->showWelcomeRow());
  EXPECT_TRUE(welcomed);
}

// A name as long as a paste can make stops at what receivers keep, in the field and stored;
// typing on at the limit changes nothing.
TEST_F(SettingsViews, NameFieldStopsAtTheNamesLimit) {
  auto group = shown(new GeneralSettingsGroup(*core, {}, nullptr));
  // This character is one UTF-16 unit but two bytes in UTF-8, so a limit counted in bytes would
  // stop at a shorter text and fail here.
  const QString limit(static_cast<int>(DeviceName::maxCharacters), QChar(0xE9));
  group->nameField()->selectAll();
  // The pasted text has to be longer than maxCharacters for the cut to be tested. The paste
  // replaces the selected old name, so the full limit is available to it.
  QApplication::clipboard()->setText(QString(11000, QChar(0xE9)));
  group->nameField()->paste();
  EXPECT_EQ(group->nameField()->text(), limit);
  EXPECT_EQ(core->settings().get().name, limit.toStdString());
  QTest::keyClicks(group->nameField(), QStringLiteral("x"));
  EXPECT_EQ(group->nameField()->text(), limit);
  EXPECT_EQ(core->settings().get().name, limit.toStdString());
}

TEST_F(SettingsViews, ReceivingGroupWritesEachChoiceAndNothingForTheCurrentOne) {
  auto group = shown(new ReceivingSettingsGroup(*core, QStringLiteral("~/Téléchargements")));
  countSettingsChanges();
  // Each of the next four clicks picks a value other than the current one and so adds one change.
  // The known row goes to ask and back, which counts twice.
  click(segment(group->unknownRow(), 1));
  EXPECT_EQ(core->settings().get().unknownPolicy, UnknownPolicy::onlyMine);
  click(segment(group->knownRow(), 1));
  EXPECT_EQ(core->settings().get().knownPolicy, KnownPolicy::ask);
  click(segment(group->knownRow(), 0));
  EXPECT_EQ(core->settings().get().knownPolicy, KnownPolicy::autoAccept);
  click(group->copyRow()->toggle());
  EXPECT_FALSE(core->settings().get().copyReceivedFiles);
  EXPECT_EQ(settingsChanges, 4);
  // Both rows already stand on these segments after the clicks above, so the total must stay at
  // four.
  click(segment(group->knownRow(), 0));
  click(segment(group->unknownRow(), 1));
  EXPECT_EQ(settingsChanges, 4) << "the selected segment stores nothing";
  // The file is read next, so pending writes have to be finished first.
  settle();
  // A second store opened on the same file shows what was really written, not what the hub holds
  // in memory.
  EXPECT_EQ(SettingsStore(std::make_shared<UserDefaults>(settingsFile()), "x").settings().unknownPolicy,
            UnknownPolicy::onlyMine)
      << "stored for the other programs";

  const auto texts = group->findChildren<VeText*>();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](VeText* t) { return t->text() == QStringLiteral("~/Téléchargements"); }))
      << "the folder it is given, as given";
}

TEST_F(SettingsViews, PreviewsShowOnlyWhileSyncIsOn) {
  bool sync = false;
  bool previews = true;
  // Each pair is a getter and a setter over a local variable, sync first and previews second, so
  // the test can see what the group writes and can change a value behind its back.
  auto group = shown(new ClipboardSettingsGroup({[&] { return sync; }, [&](bool on) { sync = on; }},
                                                {[&] { return previews; }, [&](bool on) { previews = on; }}));
  EXPECT_FALSE(group->previewsRow()->isVisible());
  // The divider parts the sync row from the row below it, so it comes and goes with the previews
  // row.
  EXPECT_FALSE(group->syncRow()->hasDivider());
  click(group->syncRow()->toggle());
  EXPECT_TRUE(sync);
  EXPECT_TRUE(group->previewsRow()->isVisible());
  EXPECT_TRUE(group->syncRow()->hasDivider());
  EXPECT_TRUE(group->previewsRow()->isOn()) << "the previews value was kept";
  click(group->previewsRow()->toggle());
  EXPECT_FALSE(previews);
  // Nothing tells the group about a change made directly to the variable. It reads the getters
  // again only when refresh() is called here.
  sync = false;
  group->refresh();
  EXPECT_FALSE(group->previewsRow()->isVisible());
}

TEST_F(SettingsViews, DeviceListShowsEveryPairedDeviceWithItsStatus) {
  int adds = 0;
  std::vector<std::string> opened;
  auto list = shown(new DeviceListScreen(*core, [&] { ++adds; }, [&](const std::string& id) { opened.push_back(id); }));
  // Finds the placeholder row shown for an empty list. Device rows are of another type that this
  // search does not match, so the result is empty once devices exist.
  auto rowTitles = [&] {
    QStringList titles;
    for (VeRow* row : list->findChildren<VeRow*>()) titles << row->titleText()->text();
    return titles;
  };
  EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("No devices yet")});
  ASSERT_NE(list->findChild<VeGroup*>(), nullptr);
  ASSERT_NE(list->findChild<VeGroup*>()->label(), nullptr);
  EXPECT_EQ(list->findChild<VeGroup*>()->label()->titleText()->text().toUpper(), QStringLiteral("MY DEVICES"))
      << "headed like the other tabs";

  // Added out of order with dates 10, 5 and 20, so the expected list is Bravo, Alpha, Charlie.
  // Alpha has a local name, Desk, which is shown in place of its own.
  known(idOf('a'), "Alpha", DevicePlatform::macos, 10, "Desk");
  known(idOf('b'), "Bravo", DevicePlatform::android, 5, std::nullopt, true);
  known(idOf('c'), "Charlie", DevicePlatform::ios, 20);
  // Bravo is in view although it is blocked, to show that the block wins over being nearby.
  // Charlie is paired but left out of view.
  inView(idOf('a'), "Alpha", DevicePlatform::macos);
  inView(idOf('b'), "Bravo", DevicePlatform::android);
  browseUntil(2);
  // Rows are collected only after the queued updates have run, as the pointers must belong to the
  // list in its final state.
  QApplication::processEvents();
  EXPECT_TRUE(rowTitles().isEmpty());
  const auto rows = list->findChildren<DeviceListRow*>();
  ASSERT_EQ(rows.size(), 3);
  QStringList shownRows;
  for (DeviceListRow* row : rows) shownRows << row->nameText()->text() + " " + row->statusText()->text();
  EXPECT_EQ(shownRows, (QStringList{"Bravo Blocked", "Desk Ready", "Charlie Not nearby"}));
  // The second row is Desk, so the callback must receive the id of device a, not its name or
  // position.
  click(rows[1]);
  EXPECT_EQ(opened, std::vector<std::string>{idOf('a')});
  click(list->findChildren<VeLinkRow*>().back());
  EXPECT_EQ(adds, 1);
}

TEST_F(SettingsViews, DevicePageSavesTheNameOnReturnAndWhenLeft) {
  known(idOf('a'), "Alpha", DevicePlatform::macos, 1);
  auto page = shown(new DevicePage(*core, idOf('a'), {}));
  EXPECT_EQ(page->nameField()->text(), QStringLiteral("Alpha"));
  // Hiding the page also saves. The field holds the device's own name, and storing that as a local
  // name would stop later changes of the device's name from showing.
  page->hide();
  settle();
  EXPECT_EQ(device('a')->localName, std::nullopt) << "leaving without an edit keeps the device's own name";
  page->show();

  // QLineEdit::setText does not emit textEdited, so this passes only if saving does not depend on
  // that signal.
  page->nameField()->setText(QStringLiteral("  Den  "));
  QTest::keyClick(page->nameField(), Qt::Key_Return);
  settle();
  EXPECT_EQ(device('a')->localName, "  Den  ") << "stored exactly as typed";

  // Blank text counts as no name, yet the spaces around "Den" were kept above: blankness is tested
  // without trimming what is stored.
  page->nameField()->setText(QStringLiteral(" \t "));
  QTest::keyClick(page->nameField(), Qt::Key_Return);
  settle();
  EXPECT_EQ(device('a')->localName, std::nullopt) << "only spaces and tabs clear it";

  page->nameField()->setText(QStringLiteral("Kitchen"));
  page->hide();
  settle();
  EXPECT_EQ(device('a')->localName, "Kitchen") << "leaving the page saves the name";

  page->show();
  EXPECT_EQ(page->nameField()->text(), QStringLiteral("Kitchen"));
  page->nameField()->setText(QStringLiteral("Gone"));
  // The device is removed while the field still holds an unsaved name, so the save made on hiding
  // must not create the device again.
  core->remove(*device('a'));
  page->hide();
  settle();
  EXPECT_FALSE(device('a').has_value()) << "a device removed meanwhile does not come back";
  // The page is hidden by now, so isVisible() would be false for anything in it. isVisibleTo()
  // asks whether the text would show if the page did.
  EXPECT_TRUE(page->removedText()->isVisibleTo(page.get()));
}

TEST_F(SettingsViews, DevicePageChangesThePolicyClipboardAndBlock) {
  known(idOf('a'), "Alpha", DevicePlatform::macos, 1);
  auto page = shown(new DevicePage(*core, idOf('a'), {}));
  EXPECT_FALSE(page->clipboardRow()->isVisible()) << "sync is off";
  EXPECT_FALSE(page->policyRow()->hasDivider());
  // Turning sync on in the settings must reach the page while it is open, without it being shown
  // again.
  ReceiveSettings sync = core->settings().get();
  sync.clipboardSync = true;
  core->setSettings(sync);
  EXPECT_TRUE(page->clipboardRow()->isVisible());
  EXPECT_TRUE(page->policyRow()->hasDivider());
  EXPECT_TRUE(page->clipboardRow()->isOn()) << "absent means shared";

  // Segment 2 stores an override of ask, while segment 0 removes the override instead of storing a
  // value, so the device follows the general policy again.
  click(segment(page->policyRow(), 2));
  settle();
  EXPECT_EQ(device('a')->policyOverride, KnownPolicy::ask);
  click(segment(page->policyRow(), 0));
  settle();
  EXPECT_EQ(device('a')->policyOverride, std::nullopt) << "Default follows the receive settings";

  // The switch was on with no value stored, so the first click has to store an explicit false.
  click(page->clipboardRow()->toggle());
  settle();
  EXPECT_EQ(device('a')->clipboardAllowed, false);

  EXPECT_EQ(page->blockRow()->text(), QStringLiteral("Block"));
  // The same row blocks and unblocks, and its text names what the next click will do. Unlike
  // removal, neither asks first.
  click(page->blockRow());
  settle();
  EXPECT_TRUE(device('a')->blocked);
  EXPECT_EQ(page->blockRow()->text(), QStringLiteral("Unblock"));
  click(page->blockRow());
  settle();
  EXPECT_FALSE(device('a')->blocked);
}

TEST_F(SettingsViews, RemovalAsksFirstInASheetOfTheWindowAndCancelLeavesTheDevice) {
  known(idOf('a'), "Alpha", DevicePlatform::macos, 1, "Desk");
  int closes = 0;
  auto page = shown(new DevicePage(*core, idOf('a'), [&] { ++closes; }));
  page->resize(520, 470);
  click(page->removeRow());
  VeConfirmSheet* sheet = page->confirmation();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->parentWidget(), page->window()) << "a sheet of the window, not a window of its own";
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->geometry(), page->window()->rect()) << "the whole window waits for the answer";
  // The question uses the local name, Desk, not the device's own name, Alpha.
  EXPECT_EQ(sheet->titleText()->text(), QStringLiteral("Remove Desk?"));
  EXPECT_EQ(sheet->messageText()->text(), QStringLiteral("You'll need to add it again to send without asking."));
  EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("Remove"));
  EXPECT_TRUE(static_cast<VePrimaryButton*>(sheet->actionButton())->destructive());
  EXPECT_TRUE(sheet->cancelButton()->icon().isNull());
  EXPECT_EQ(page->window()->focusWidget(), sheet->cancelButton()) << "the safe answer first";
  sheet->cancelButton()->click();
  QApplication::processEvents();
  settle();
  EXPECT_TRUE(device('a').has_value());
  // The close callback belongs to a completed removal only, so cancelling must not call it.
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(page->confirmation(), nullptr);

  // Escape is Cancel too.
  click(page->removeRow());
  // Each click on the remove row opens a sheet that is fetched again from the page; the pointer
  // taken earlier belongs to the one already dismissed.
  ASSERT_NE(page->confirmation(), nullptr);
  QTest::keyClick(page->confirmation()->cancelButton(), Qt::Key_Escape);
  EXPECT_EQ(page->confirmation(), nullptr);
  settle();
  EXPECT_TRUE(device('a').has_value());

  click(page->removeRow());
  ASSERT_NE(page->confirmation(), nullptr);
  // Confirming removes the device and calls the close callback once. The page also switches to its
  // removed text, in case its owner leaves it open.
  page->confirmation()->actionButton()->click();
  QApplication::processEvents();
  settle();
  EXPECT_FALSE(device('a').has_value());
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(page->removedText()->isVisibleTo(page.get()));
}

// However long the name, the question shows whole: it wraps inside the card, which stays
// inside the window.
TEST_F(SettingsViews, TheRemovalQuestionShowsALongNameWhole) {
  const std::string name = "The workstation in the back office by the window";
  known(idOf('a'), "Alpha", DevicePlatform::windows, 1, name);
  auto page = shown(new DevicePage(*core, idOf('a'), {}));
  page->resize(520, 470);
  click(page->removeRow());
  VeConfirmSheet* sheet = page->confirmation();
  ASSERT_NE(sheet, nullptr);
  const QString title = QStringLiteral("Remove ") + QString::fromStdString(name) + QStringLiteral("?");
  EXPECT_EQ(sheet->titleText()->text(), title);
  // Joining the visible lines with single spaces gives back the full title only if it broke at
  // spaces and no line was shortened. The next check makes sure it really did wrap.
  EXPECT_EQ(sheet->titleText()->visibleLines().join(u' '), title) << "wrapped, not cut";
  EXPECT_GT(sheet->titleText()->visibleLines().size(), 1);
  EXPECT_TRUE(sheet->rect().contains(sheet->cardGeometry()));
  sheet->cancel();
}

// No device was stored under this id, so the page opens straight into the state it otherwise
// reaches after a removal, with the name field and block row hidden.
TEST_F(SettingsViews, AnUnknownDeviceShowsOnlyThatItWasRemoved) {
  auto page = shown(new DevicePage(*core, idOf('z'), {}));
  EXPECT_TRUE(page->removedText()->isVisible());
  EXPECT_FALSE(page->blockRow()->isVisible());
  EXPECT_FALSE(page->nameField()->isVisible());
}

}  // namespace
}  // namespace velto::testing
