// The drop shelf's card offscreen: footer and subtitle texts, the targeted and dimmed rows, the
// key caps, and drops that always copy.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

#include "app/shelf/DropShelfView.hpp"
#include "ui/design/KeyCaps.hpp"

namespace velto {
namespace {

// Every entry is a known Android device, whatever its name says; only ready varies, and it decides
// between the texts for a device on the network and one that is away.
DeviceEntry deviceEntry(const std::string& id, const std::string& name, bool ready) {
  DeviceEntry entry;
  entry.id = id;
  entry.name = name;
  entry.platform = DevicePlatform::android;
  entry.known = true;
  entry.ready = ready;
  return entry;
}

// The order is relied on below: rows()[0] is "a", rows()[1] is "b" and rows()[2] is "c". Only "c"
// is not ready, so it serves as the device that is away.
std::vector<DeviceEntry> threeDevices() {
  return {deviceEntry("a", "Pixel 8", true), deviceEntry("b", "Office PC", true), deviceEntry("c", "Anna's iPhone", false)};
}

// A drop outranks a target, and a target outranks the wait for a drag. The first case sets all
// three: "b" is targeted and the drag flag is on, yet the footer names Pixel 8, the device "a"
// that was dropped on.
TEST(DropShelfView, FooterTakesTheFirstCaseThatApplies) {
  struct Case {
    const char* name;
    std::optional<std::string> targeted;
    std::optional<ShelfDrop> dropped;
    bool waitingForDrag;
    const char* footer;
  };
  // Unlisted ids are treated differently. A drop on one still gives the sending text, with "it"
  // for the name, while a target that is not listed is passed over and the next case applies, here
  // the hint to keep holding the keys.
  const Case cases[] = {
      {"dropped on a device in view", "b", ShelfDrop{"a", true}, true,
       "Sending to Pixel 8. Progress is in the tray."},
      {"dropped on a device away", std::nullopt, ShelfDrop{"c", false}, false,
       "Anna's iPhone gets it as soon as it's back on the network."},
      {"dropped on a device no longer listed", std::nullopt, ShelfDrop{"gone", true}, false,
       "Sending to it. Progress is in the tray."},
      {"targeted", "b", std::nullopt, true, "Let go to send to Office PC. You can release the keys."},
      {"targeted id not listed, no drag", "gone", std::nullopt, true,
       "Keep holding the keys and drag a file, image or link onto a device."},
      {"no drag yet", std::nullopt, std::nullopt, true,
       "Keep holding the keys and drag a file, image or link onto a device."},
      {"dragging", std::nullopt, std::nullopt, false, "Drop on a device. Devices that are away get it when they're back."},
  };
  for (const Case& c : cases) {
    DropShelfViewState state;
    state.devices = threeDevices();
    state.targeted = c.targeted;
    state.dropped = c.dropped;
    state.waitingForDrag = c.waitingForDrag;
    EXPECT_EQ(DropShelfView::footer(state), QString::fromUtf8(c.footer)) << c.name;
  }
}

// A running send decides first, even for a device that is away: progress 1 with ready false reads
// "Sending 100%". Next comes the row that was dropped on, and last the device's own line, which a
// waiting, done or failed send falls back to.
TEST(DropShelfView, SubtitleFollowsTheSendThenTheDropThenTheDevice) {
  struct Case {
    SendState state;
    bool ready;
    bool dropRow;
    QString subtitle;
  };
  // Not-a-number has no percentage, and converting it to an integer is undefined in C++. The row
  // must leave the number out and show the bare word.
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  // Percentages are cut off, not rounded, so 100 appears only at the very end: 0.999 gives 99. The
  // same cut makes 0.29 read 28, because 0.29 * 100 comes out just below 29 in binary floating
  // point.
  const Case cases[] = {
      {SendState::sending(0.29), true, false, QStringLiteral("Sending 28%")},
      {SendState::sending(0.999), true, true, QStringLiteral("Sending 99%")},
      {SendState::sending(1), false, true, QStringLiteral("Sending 100%")},
      {SendState::sending(0), true, false, QStringLiteral("Sending 0%")},
      {SendState::sending(notANumber), true, false, QStringLiteral("Sending")},
      {SendState::idle(), true, true, QStringLiteral("Sending")},
      {SendState::connecting(), false, true, ShelfRow::awayDropSubtitle()},
      {SendState::waiting(), true, false, QStringLiteral("On this network · sends now")},
      {SendState::done(), false, false, QStringLiteral("Away · sends when it's back")},
      {SendState::failed("refused"), true, false, QStringLiteral("On this network · sends now")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShelfRow::subtitle(c.state, c.ready, c.dropRow), c.subtitle)
        << c.state.caseName() << " " << c.state.progress << " ready " << c.ready << " drop " << c.dropRow;
  }
}

// One state object is changed step by step and handed over each time, so every step also checks
// that nothing lingers from the one before. The drop callback stays empty because nothing is
// dropped here.
TEST(DropShelfView, OneRowPerDeviceWithTheTargetedOneLitAndTheOthersDimmed) {
  std::vector<std::string> calls;
  DropShelfView view({[&](const std::string& id) { calls.push_back("target " + id); },
                      [&](const std::string& id) { calls.push_back("leave " + id); }, {}},
                     false);
  DropShelfViewState state;
  state.devices = threeDevices();
  state.presented = true;
  // Sends are keyed by device id, so only the third row shows progress. The screen reader's name
  // is built from the device name and that same subtitle.
  state.sends["c"] = SendState::sending(0.42);
  view.setState(state);
  view.resize(view.sizeHint());
  view.show();
  ASSERT_EQ(view.rows().size(), 3u);
  for (ShelfRow* row : view.rows()) {
    EXPECT_FALSE(row->look().targeted);
    EXPECT_FALSE(row->look().dimmed);
  }
  EXPECT_EQ(view.rows()[2]->subtitle(), QStringLiteral("Sending 42%"));
  EXPECT_EQ(view.rows()[2]->accessibleName(), QStringLiteral("Anna's iPhone, Sending 42%"));

  // The pointer is kept to compare identity after the update. Qt delivers a drag to the widget
  // under the pointer, so replacing the row when it becomes the target would pull it away in the
  // middle of the drag.
  ShelfRow* second = view.rows()[1];
  state.targeted = "b";
  view.setState(state);
  EXPECT_EQ(view.rows()[1], second) << "rows of the same devices are kept";
  EXPECT_TRUE(second->look().targeted);
  EXPECT_FALSE(second->look().dimmed);
  EXPECT_TRUE(view.rows()[0]->look().dimmed);
  EXPECT_TRUE(view.rows()[2]->look().dimmed);
  EXPECT_EQ(view.footer(), QStringLiteral("Let go to send to Office PC. You can release the keys."));

  state.targeted.reset();
  // A drop marks its row with a checkmark and leaves the other symbols alone. Dimming depends on a
  // target, so once that is cleared all rows return to normal even though a drop is set.
  state.dropped = ShelfDrop{"a", true};
  view.setState(state);
  EXPECT_EQ(view.rows()[0]->symbol(), QStringLiteral("checkmark"));
  EXPECT_EQ(view.rows()[1]->symbol(), QStringLiteral("candybarphone"));
  for (ShelfRow* row : view.rows()) EXPECT_FALSE(row->look().dimmed);

  // The rows are drop targets that report entering and leaving.
  QMimeData data;
  data.setText(QStringLiteral("hello"));
  QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::ShiftModifier);
  // The third device is away, yet its row reports the drag like the others: an away device is a
  // valid target, since its drops wait for it. Each callback gets the id of the row's device.
  QCoreApplication::sendEvent(view.rows()[2], &enter);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(view.rows()[2], &leave);
  EXPECT_EQ(calls, (std::vector<std::string>{"target c", "leave c"}));
}

// Without devices there are no rows to target, so the callbacks can stay empty. The caps are
// checked first with no keys in the state and then with the standard shortcut.
TEST(DropShelfView, TheEmptyShelfShowsItsHintAndNoRows) {
  DropShelfView view({}, false);
  DropShelfViewState state;
  state.waitingForDrag = true;
  view.setState(state);
  EXPECT_TRUE(view.rows().empty());
  EXPECT_EQ(DropShelfView::emptyText(), QStringLiteral("Add a device in Velto first, then drop files on it here."));
  // The view is never shown in this test, so isVisible would be false either way. isVisibleTo asks
  // whether the caps would appear if the view did, which is what the state controls.
  EXPECT_FALSE(view.keyCaps()->isVisibleTo(&view));
  EXPECT_EQ(view.sizeHint().width(), DropShelfView::cardWidth);

  state.keys = keyCapsOf(ShelfShortcut::standard());
  state.spoken = QStringLiteral("Ctrl and Alt");
  view.setState(state);
  EXPECT_TRUE(view.keyCaps()->isVisibleTo(&view));
  EXPECT_EQ(view.keyCaps()->capTexts(), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Alt")}));

  // With compositing the widget grows by one shadow margin on the left and one on the right, while
  // the card keeps its width. Code that positions the panel has to tell the widget's size from the
  // card's.
  view.setComposited(true);
  EXPECT_EQ(view.sizeHint().width(), DropShelfView::cardWidth + 2 * DropShelfView::shadowMargin);
  EXPECT_EQ(view.cardRect().width(), DropShelfView::cardWidth);
}

// The target and leave callbacks do nothing, so the test follows just the drop: what arrives, for
// which device, and which action the drag's source is told.
TEST(DropShelfView, ADropIsCopiedAndAlwaysAcceptedAsACopy) {
  std::vector<SharedItem> received;
  std::string on;
  DropShelfView view({[](const std::string&) {}, [](const std::string&) {},
                      [&](std::vector<SharedItem> items, const DeviceEntry& entry) {
                        received = std::move(items);
                        on = entry.id;
                      }},
                     false);
  DropShelfViewState state;
  state.devices = threeDevices();
  state.presented = true;
  view.setState(state);
  view.resize(view.sizeHint());
  view.show();
  {
    // The drag's data goes away with the drop: what the shelf keeps must not point into it.
    auto data = std::make_unique<QMimeData>();
    // The drag offers a file list and a plain text at once, as file managers may. The file wins: a
    // single files item arrives and the text "report.pdf" is not sent as well.
    data->setData(QStringLiteral("text/uri-list"), "file:///tmp/report.pdf\r\n");
    data->setText(QStringLiteral("report.pdf"));
    // Shift is one of the shortcut's keys; with it the source proposes a move.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(view.rows()[1], &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    // Makes sure the event really proposes a move; otherwise the copy check below would pass
    // without proving anything. After a move the source may delete its file, so the row has to
    // answer with a copy.
    ASSERT_EQ(drop.proposedAction(), Qt::MoveAction);
    QCoreApplication::sendEvent(view.rows()[1], &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  }
  EXPECT_EQ(on, "b");
  // Compared only after the block has destroyed the mime data, so the items must own their path by
  // now.
  EXPECT_EQ(received, (std::vector<SharedItem>{SharedItem::files({"/tmp/report.pdf"})}));
}

// The flags are combined bits and carry no order, so the caps take theirs from the table: option |
// control still gives Ctrl before Alt. A bit outside the table, as in the last case, adds neither
// a cap nor a word.
TEST(KeyCaps, EachShortcutGivesItsCapsInTableOrderAndItsSpokenName) {
  struct Case {
    std::uint32_t flags;
    QStringList compact;
    QStringList full;
    QString spoken;
  };
  const Case cases[] = {
      {ShelfShortcut::option | ShelfShortcut::control, {"Ctrl", "Alt"}, {"Ctrl", "Alt"}, "Ctrl and Alt"},
      {ShelfShortcut::command | ShelfShortcut::shift, {"Shift", "Super"}, {"Shift", "Super"}, "Shift and Super"},
      {ShelfShortcut::fn | ShelfShortcut::command, {"fn", "Super"}, {"fn", "Super"}, "fn and Super"},
      {ShelfShortcut::control | 0x10000 /* caps lock */, {"Ctrl"}, {"Ctrl"}, "Ctrl"},
  };
  for (const Case& c : cases) {
    const ShelfShortcut shortcut{c.flags};
    KeyCaps compact(shortcut, true);
    KeyCaps full(shortcut, false);
    EXPECT_EQ(compact.capTexts(), c.compact);
    EXPECT_EQ(full.capTexts(), c.full);
    EXPECT_EQ(compact.accessibleName(), c.spoken);
    // Compact caps sit 3 apart and are at least 20 square; full caps sit 6 apart, 26 high.
    const auto small = compact.capRects();
    // The loop runs over the compact caps and uses the same index for the full ones, so it relies
    // on both styles giving one rectangle per key of the shortcut.
    const auto large = full.capRects();
    for (std::size_t i = 0; i < small.size(); ++i) {
      EXPECT_GE(small[i].width(), 20);
      EXPECT_EQ(small[i].height(), 20);
      EXPECT_EQ(large[i].height(), 26);
      if (i > 0) {
        EXPECT_EQ(small[i].left() - small[i - 1].right(), 3);
        EXPECT_EQ(large[i].left() - large[i - 1].right(), 6);
      }
    }
  }
  // A table whose short label differs from the name shows both on a full cap.
  EXPECT_EQ(KeyCaps::capText({QStringLiteral("⌃"), QStringLiteral("control")}, false), QStringLiteral("⌃ control"));
  // The compact form keeps only the short label, the first of the pair. Where label and name are
  // equal, as with "Ctrl" in the cases above, the full cap shows the word once.
  EXPECT_EQ(KeyCaps::capText({QStringLiteral("⌃"), QStringLiteral("control")}, true), QStringLiteral("⌃"));
}

}  // namespace
}  // namespace velto
