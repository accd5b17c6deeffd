// The shortcut recorder on a real X display, driven by xdotool as another program: the keys it
// records come from the X server, and while it records no key reaches the focused field and no
// shortcut of the window fires.
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "Xdotool.hpp"
#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/ShortcutRecorder.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/ManualClock.hpp"
#include "ui/QtMainExecutor.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

using testing::xdotool;

TEST(ShortcutRecorderX11, KeysHeldOnTheDisplaySetTheShortcutAndReachNothingElse) {
  testing::TempFolder home;
  QtMainExecutor main;
  ManualClock clock;
  BlockingPool pool;
  Runtime runtime(main.executor(), clock, pool);
  DropShelfController shelf(runtime, std::make_shared<UserDefaults>(home.path() / "standard.json"), ShelfDesktop::system());
  ASSERT_TRUE(shelf.available());
  ASSERT_EQ(shelf.shortcut().get(), ShelfShortcut::standard());

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  layout->addWidget(field);
  auto* recorder = new ShortcutRecorder(shelf, &window);
  layout->addWidget(recorder);
  int fired = 0;
  auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &window);
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));

  // Before recording the keys type and the shortcut fires: the display does deliver them.
  field->setFocus();
  xdotool({"key", "--delay", "50", "a", "ctrl+k"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("a") && fired == 1; }, 10000));

  QTest::mouseClick(recorder->button(), Qt::LeftButton);
  ASSERT_TRUE(recorder->recording());
  EXPECT_TRUE(shelf.recording().get());
  field->setFocus();
  xdotool({"key", "--delay", "50", "b", "ctrl+k"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->messageText()->text() == ShortcutRecording::oneKeyMessage(); }, 10000));
  EXPECT_EQ(field->text(), QStringLiteral("a"));
  EXPECT_EQ(fired, 1);

  // Ctrl and Shift held together and let go: the new shortcut.
  xdotool({"keydown", "ctrl"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->state().live() == ShelfShortcut::control; }, 10000));
  xdotool({"keydown", "shift"});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return recorder->state().live() == (ShelfShortcut::control | ShelfShortcut::shift); }, 10000));
  xdotool({"keyup", "shift"});
  xdotool({"keyup", "ctrl"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->recording(); }, 10000));
  EXPECT_EQ(shelf.shortcut().get(), (ShelfShortcut{ShelfShortcut::control | ShelfShortcut::shift}));
  EXPECT_FALSE(shelf.recording().get());
  EXPECT_EQ(field->text(), QStringLiteral("a"));
  EXPECT_EQ(fired, 1);

  // Recording over: keys type again.
  field->setFocus();
  xdotool({"key", "c"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("ac"); }, 10000));
}

}  // namespace
}  // namespace velto
