// The drop shelf on a real X server: keys held with xdotool, and a real XDND drag from another
// program dropped on a row.
#include "CoreFixture.hpp"
#include "ShelfFakes.hpp"
#include "Xdotool.hpp"
#include "app/shelf/CoreShelfPorts.hpp"
#include "core/SendController.hpp"
#include "platform/qt/Notifier.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/SystemClock.hpp"
#include "ui/QtMainExecutor.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "ChildProcess.hpp"

namespace velto {
namespace {

using testing::xdotool;

QWidget* shelfPanel() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("DropShelfPanel")) return widget;
  return nullptr;
}

bool panelShown() {
  const QWidget* panel = shelfPanel();
  return panel != nullptr && panel->isVisible();
}

// A shelf with the real X11 probe and panel, on Qt's event loop and the real clock.
struct X11Shelf {
  X11Shelf() {
    defaults->setBoolean(DropShelfController::enabledKey, true);
    ports.entries = {DeviceEntry{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt}};
    ports.inView = {"a"};
    shelf = std::make_unique<DropShelfController>(runtime, defaults, ShelfDesktop::system());
    shelf->setPorts(ports);
    shelf->refresh();
  }

  QtMainExecutor main;
  SystemClock clock;
  BlockingPool pool;
  Runtime runtime{main.executor(), clock, pool};
  testing::TempFolder folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.path() / "standard.json");
  testing::FakeShelfPorts ports;
  std::unique_ptr<DropShelfController> shelf;
};

TEST(DropShelfX11, HoldingCtrlAltOpensThePanelBesideThePointerAndLettingGoClosesIt) {
  X11Shelf x;
  ASSERT_TRUE(x.shelf->available());
  xdotool({"mousemove", "300", "300"});
  xdotool({"keydown", "ctrl", "alt"});
  ASSERT_TRUE(QTest::qWaitFor(panelShown, 5000));
  const QRect frame = shelfPanel()->geometry();
  EXPECT_EQ(frame.left(), 328);
  EXPECT_EQ(frame.top(), 230);
  EXPECT_FALSE(shelfPanel()->isActiveWindow());

  xdotool({"keyup", "ctrl", "alt"});
  EXPECT_TRUE(QTest::qWaitFor([] { return !panelShown(); }, 5000));

  // With Shift too it is not the shortcut: the probe reads all three keys, which the shortcut
  // does not take as held (the timelines on a fake probe show the panel staying shut).
  xdotool({"keydown", "ctrl", "shift", "alt"});
  const std::uint32_t three = ShelfShortcut::control | ShelfShortcut::shift | ShelfShortcut::option;
  EXPECT_TRUE(QTest::qWaitFor([&] { return x.shelf->probe()->read().modifiers == three; }, 10000));
  EXPECT_FALSE(x.shelf->shortcut().get()->heldIn(three));
  xdotool({"keyup", "ctrl", "shift", "alt"});
}

// Drags `file` from the helper program onto the shelf's row of device `id` with Ctrl and Alt
// held, and lets go; `serve` keeps whatever else the test runs going meanwhile. Returns what the
// source was told to do with the data ("dropped 1" is a copy).
std::string dragOntoRow(const DropShelfController& shelf, const std::filesystem::path& file, const std::string& id,
                        const std::function<void()>& serve) {
  testing::ChildProcess source({VELTO_DRAG_SOURCE, file.string()});
  EXPECT_EQ(source.readLine(std::chrono::seconds(20)), "ready");
  xdotool({"mousemove", "100", "100"});
  xdotool({"mousedown", "1"});
  xdotool({"mousemove", "120", "120"});
  xdotool({"mousemove", "140", "140"});
  xdotool({"keydown", "ctrl", "alt"});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        serve();
        return panelShown();
      },
      5000));
  QWidget* row = shelfPanel() ? shelfPanel()->findChild<QWidget*>(QString::fromStdString("row:" + id)) : nullptr;
  if (row == nullptr) {
    ADD_FAILURE() << "no row for " << id;
    xdotool({"mouseup", "1"});
    xdotool({"keyup", "ctrl", "alt"});
    return {};
  }
  const QPoint center = row->mapToGlobal(row->rect().center());
  xdotool({"mousemove", std::to_string(center.x() - 2), std::to_string(center.y())});
  xdotool({"mousemove", std::to_string(center.x()), std::to_string(center.y())});
  // The row has taken the drag before the button goes up.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        serve();
        return shelf.targeted().get() == id;
      },
      10000));
  xdotool({"mouseup", "1"});
  xdotool({"keyup", "ctrl", "alt"});
  std::optional<std::string> outcome;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        serve();
        return (outcome = source.readLine(std::chrono::milliseconds(20))).has_value();
      },
      10000));
  return outcome.value_or("");
}

std::filesystem::path writeFile(const std::filesystem::path& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fputs("dragged", out);
  std::fclose(out);
  return path;
}

TEST(DropShelfX11, AFileDraggedFromAnotherProgramIsDroppedOnARowAsACopy) {
  X11Shelf x;
  const auto file = writeFile(x.folder.path() / "dragged.txt");
  std::vector<bool> waiting;
  auto sub = x.shelf->waitingForDrag().subscribe([&](bool on) { waiting.push_back(on); });
  EXPECT_EQ(dragOntoRow(*x.shelf, file, "a", [] {}), "dropped 1");
  EXPECT_NE(std::find(waiting.begin(), waiting.end(), false), waiting.end()) << "the drag was seen";

  ASSERT_TRUE(QTest::qWaitFor([&] { return !x.ports.sends.empty(); }, 10000));
  const auto* sent = x.ports.sends.front().items.front().file();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->path, file);
  EXPECT_EQ(x.shelf->dropped().get(), (ShelfDrop{"a", true}));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(QTest::qWaitFor([] { return !panelShown(); }, 5000));
}

// The whole path: the drop on the row, the queue, the send controller, a receiver of the device
// on loopback TLS.
class DropShelfX11Delivery : public testing::CoreFixture {};

TEST_F(DropShelfX11Delivery, AFileDroppedOnARowReachesTheDevice) {
  testing::TestReceiver receiver("Phone");
  pairWith(receiver);
  advertise(receiver);
  nearby(receiver);
  SendController sender(*core);
  Notifier notifier(QDBusConnection::sessionBus());
  CoreShelfPorts ports(*core, sender, notifier);
  testing::TempFolder folder;
  auto defaults = std::make_shared<UserDefaults>(folder.path() / "standard.json");
  defaults->setBoolean(DropShelfController::enabledKey, true);
  DropShelfController shelf(main.runtime, defaults, ShelfDesktop::system());
  shelf.setPorts(ports);
  shelf.refresh();

  const auto file = writeFile(folder.path() / "dragged.txt");
  EXPECT_EQ(dragOntoRow(shelf, file, receiver.identity.id, [&] { main.runUntilIdle(); }), "dropped 1");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        main.runUntilIdle();
        return receiver.reported("transferFinished");
      },
      20000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        main.runUntilIdle();
        return shelf.queue().get().empty();
      },
      5000));
}

}  // namespace
}  // namespace velto
