// The drop shelf on a real X server: keys held with xdotool, and a real XDND drag from another
// program dropped on a row.
#include "ShelfFakes.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/SystemClock.hpp"
#include "ui/QtMainExecutor.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "ChildProcess.hpp"
#include "QtTestRun.hpp"

namespace velto {
namespace {

using testing::runServingEvents;

// Puts the program's name before the arguments and checks its exit code. It returns void because
// ASSERT_EQ needs a void function; a failure leaves this function but does not stop the test that
// called it.
void xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  ASSERT_EQ(runServingEvents(arguments).exitCode, 0);
}

// Searches anew at each call, so no pointer to the panel is kept; null when there is none.
QWidget* shelfPanel() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("DropShelfPanel")) return widget;
  return nullptr;
}

// A missing panel counts as not shown, so this can be polled before the shelf has made one.
bool panelShown() {
  const QWidget* panel = shelfPanel();
  return panel != nullptr && panel->isVisible();
}

// A shelf with the real X11 probe and panel, on Qt's event loop and the real clock.
struct X11Shelf {
  // The setting is stored before the controller is built on the defaults, and device "a" is both
  // listed and in view before the ports are handed over and refreshed.
  X11Shelf() {
    defaults->setBoolean(DropShelfController::enabledKey, true);
    ports.entries = {DeviceEntry{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt}};
    ports.inView = {"a"};
    shelf = std::make_unique<DropShelfController>(runtime, defaults, ShelfDesktop::system());
    shelf->setPorts(ports);
    shelf->refresh();
  }

  // Members are made from top to bottom and destroyed in reverse: runtime takes main, clock and
  // pool, and the shelf takes runtime and defaults, so it comes last and goes first.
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
  // With the pointer at 300, 300 the panel's left edge is 28 to the right of it and its top 70
  // above it.
  EXPECT_EQ(frame.left(), 328);
  EXPECT_EQ(frame.top(), 230);
  EXPECT_FALSE(shelfPanel()->isActiveWindow());

  xdotool({"keyup", "ctrl", "alt"});
  EXPECT_TRUE(QTest::qWaitFor([] { return !panelShown(); }, 5000));

  // Ctrl alone, or with Shift too, is not the shortcut.
  xdotool({"keydown", "ctrl", "shift", "alt"});
  // Nothing signals that a panel did not open, so the test gives it 800 ms to appear wrongly.
  QTest::qWait(800);
  EXPECT_FALSE(panelShown());
  xdotool({"keyup", "ctrl", "shift", "alt"});
}

TEST(DropShelfX11, AFileDraggedFromAnotherProgramIsDroppedOnARowAsACopy) {
  X11Shelf x;
  const auto file = x.folder.path() / "dragged.txt";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fputs("dragged", out);
    std::fclose(out);
  }
  testing::ChildProcess source({VELTO_DRAG_SOURCE, file.string()});
  ASSERT_EQ(source.readLine(std::chrono::seconds(20)), "ready");

  xdotool({"mousemove", "100", "100"});
  xdotool({"mousedown", "1"});
  // Toolkits begin a drag only once the pointer has moved some distance from the press, hence the
  // moves with the button held.
  xdotool({"mousemove", "120", "120"});
  xdotool({"mousemove", "140", "140"});
  xdotool({"keydown", "ctrl", "alt"});
  ASSERT_TRUE(QTest::qWaitFor(panelShown, 5000));
  EXPECT_FALSE(x.shelf->waitingForDrag().get());

  QWidget* row = shelfPanel()->findChild<QWidget*>(QStringLiteral("row:a"));
  ASSERT_NE(row, nullptr);
  const QPoint center = row->mapToGlobal(row->rect().center());
  xdotool({"mousemove", std::to_string(center.x() - 2), std::to_string(center.y())});
  xdotool({"mousemove", std::to_string(center.x()), std::to_string(center.y())});
  // The button is released only once the row is the target; a drop before that could miss it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return x.shelf->targeted().get() == std::optional<std::string>("a"); }, 5000));
  xdotool({"mouseup", "1"});
  xdotool({"keyup", "ctrl", "alt"});

  ASSERT_TRUE(QTest::qWaitFor([&] { return !x.ports.sends.empty(); }, 10000));
  const auto* sent = x.ports.sends.front().items.front().file();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->path, file);
  EXPECT_EQ(x.shelf->dropped().get(), (ShelfDrop{"a", true}));
  // The source was told to copy, not to move (which would delete the file).
  std::optional<std::string> outcome;
  // Each read waits at most 50 ms, so that Qt's events are served between the tries.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (outcome = source.readLine(std::chrono::milliseconds(50))).has_value(); },
                              10000));
  EXPECT_EQ(*outcome, "dropped 1");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(QTest::qWaitFor([] { return !panelShown(); }, 5000));
}

}  // namespace
}  // namespace velto
