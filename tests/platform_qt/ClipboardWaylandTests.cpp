// The clipboard of a Wayland session through data-control, on a headless sway with XWayland:
// Wayland programs (wl-copy, wl-paste) copy and paste while a Wayland window has the focus.
#include <atomic>
#include <regex>
#include <thread>

#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "QtTestRun.hpp"
#include "SwayDesktop.hpp"
#include "platform/qt/ClipboardPayload.hpp"
#include "platform/qt/DesktopClipboard.hpp"
#include "platform/qt/LazyClipboardMime.hpp"
#include "platform/qt/PlatformClipboard.hpp"
#include "platform/qt/WaylandClipboard.hpp"

namespace velto {
namespace {

using testing::runServingEvents;

constexpr int wait = 15000;

// A Wayland window that takes the focus, as an editor the user works in would.
std::unique_ptr<testing::ChildProcess> focusWaylandWindow() {
  auto window = std::make_unique<testing::ChildProcess>(std::vector<std::string>{"wev"}, /*quiet=*/true);
  EXPECT_TRUE(testing::testSway().waitForFocus("wev"));
  return window;
}

// wl-copy holds the clipboard until it is stopped or loses it.
std::unique_ptr<testing::ChildProcess> copyWithWlCopy(const std::string& type, const std::string& text) {
  return std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{"wl-copy", "--foreground", "--type", type, "--", text}, /*quiet=*/true);
}

std::string paste(const std::string& type) {
  return runServingEvents({"wl-paste", "--no-newline", "--type", type}).output;
}

std::unique_ptr<WaylandClipboard> connected() {
  auto clipboard = WaylandClipboard::connect();
  EXPECT_NE(clipboard, nullptr) << "sway offers data-control";
  return clipboard;
}

TEST(ClipboardWayland, TheDesktopsClipboardIsDataControlAndAnotherProgramsCopyIsRead) {
  auto window = focusWaylandWindow();
  auto before = copyWithWlCopy("text/plain;charset=utf-8", "there before");
  ASSERT_TRUE(QTest::qWaitFor([] { return paste("text/plain") == "there before"; }, wait));

  const auto chosen = DesktopClipboard::make({});
  auto* clipboard = dynamic_cast<WaylandClipboard*>(chosen.get());
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(clipboard->protocol(), "zwlr_data_control_manager_v1");
  EXPECT_TRUE(clipboard->reportsChanges());
  // What was there before is read, but it is no change.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->contents() != nullptr; }, wait));
  EXPECT_EQ(clipboard->changeCount(), 0);

  int reported = 0;
  clipboard->setChangeHandler([&] { ++reported; });
  auto copy = copyWithWlCopy("text/plain;charset=utf-8", "from wl-copy ünïcode");
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() > 0; }, wait));
  EXPECT_EQ(reported, clipboard->changeCount());
  ASSERT_NE(clipboard->contents(), nullptr);
  EXPECT_EQ(clipboard->contents()->text(), "from wl-copy ünïcode");
  EXPECT_TRUE(clipboard->contents()->formats().contains("text/plain;charset=utf-8"));
  EXPECT_FALSE(clipboard->holdsOwnWrite());
}

TEST(ClipboardWayland, OurWriteIsPastedByWaylandProgramsAndIsNoChange) {
  auto window = focusWaylandWindow();
  auto clipboard = connected();
  ASSERT_TRUE(clipboard);
  int reported = 0;
  clipboard->setChangeHandler([&] { ++reported; });
  const QUrl link("https://example.com/a?b=c");
  const int own = clipboard->write(ClipboardPayload{.text = "ours ünïcode", .html = "<b>ours</b>", .link = link.toString()}.toMimeData());
  EXPECT_EQ(clipboard->ownWriteChangeCount(), own);
  // The compositor tells us of it as the clipboard's: it took.
  std::optional<bool> took;
  clipboard->whenWritten(own, [&](bool answer) { took = answer; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return took.has_value(); }, wait));
  EXPECT_TRUE(*took);

  for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) EXPECT_EQ(paste(type), "ours ünïcode") << type;
  EXPECT_EQ(paste("text/html"), "<b>ours</b>");
  EXPECT_EQ(paste("text/uri-list"), "https://example.com/a?b=c\r\n");
  const auto types = runServingEvents({"wl-paste", "--list-types"}).output;
  EXPECT_NE(types.find("text/x-moz-url"), std::string::npos) << types;
  // The compositor tells us of our own selection: no change, however long we wait.
  QTest::qWait(300);
  EXPECT_EQ(clipboard->changeCount(), own);
  EXPECT_EQ(reported, 0);
  EXPECT_TRUE(clipboard->holdsOwnWrite());

  // One write of ours replaces another without the clipboard being empty in between.
  const int again = clipboard->write(ClipboardPayload{.text = "ours again"}.toMimeData());
  EXPECT_EQ(paste("text/plain"), "ours again");
  QTest::qWait(300);
  EXPECT_EQ(clipboard->changeCount(), again);
  EXPECT_EQ(reported, 0);
  EXPECT_TRUE(clipboard->holdsOwnWrite());

  auto copy = copyWithWlCopy("text/plain", "theirs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() > again; }, wait));
  EXPECT_EQ(reported, 1);
  EXPECT_FALSE(clipboard->holdsOwnWrite());
  EXPECT_EQ(clipboard->contents()->text(), "theirs");
}

TEST(ClipboardWayland, PromisedPartsAreFetchedWhenPastedWhileTheGUIThreadRunsOn) {
  auto window = focusWaylandWindow();
  auto clipboard = connected();
  ASSERT_TRUE(clipboard);
  // Each fetch ends only once the GUI thread has run something posted from it: a GUI thread
  // that waited for the fetch would never run it, and the fetch would fail.
  QObject guiContext;
  std::atomic<int> fetches{0};
  const auto needsGUIThread = [&](std::optional<QByteArray> result) {
    return [&, result]() -> std::optional<QByteArray> {
      ++fetches;
      auto ran = std::make_shared<std::atomic<bool>>(false);
      QMetaObject::invokeMethod(&guiContext, [ran] { *ran = true; }, Qt::QueuedConnection);
      for (int i = 0; i < 500 && !*ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!*ran) return std::nullopt;
      return result;
    };
  };
  const QByteArray image(3'000'000, 'p');
  auto mime = std::make_unique<LazyClipboardMime>(ClipboardPayload{.text = "caption"});
  mime->promise("image/png", std::make_shared<LazyClipboardMime::Part>(needsGUIThread(image)));
  mime->promise("image/jpeg", std::make_shared<LazyClipboardMime::Part>(needsGUIThread(std::nullopt)));
  clipboard->write(std::move(mime));

  const auto types = runServingEvents({"wl-paste", "--list-types"}).output;
  EXPECT_NE(types.find("image/png"), std::string::npos) << types;
  EXPECT_EQ(fetches, 0) << "listing the types fetches nothing";
  EXPECT_TRUE(paste("image/png") == image.toStdString()) << "served whole once fetched";
  EXPECT_TRUE(paste("image/png") == image.toStdString());
  EXPECT_EQ(fetches, 1);
  // A fetch that fails is refused, and the paste ends.
  EXPECT_TRUE(paste("image/jpeg").empty());
  EXPECT_EQ(paste("text/plain"), "caption");
}

TEST(ClipboardWayland, NothingIsReadOfACopyThatAPasswordManagerMarks) {
  auto window = focusWaylandWindow();
  auto clipboard = WaylandClipboard::connect({{"x-kde-passwordManagerHint"}, {}});
  auto manager = connected();
  ASSERT_TRUE(clipboard && manager);
  auto secret = std::make_unique<QMimeData>();
  secret->setText("hunter2");
  secret->setData("x-kde-passwordManagerHint", "secret");
  manager->write(std::move(secret));
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->changeCount() > 0; }, wait));
  ASSERT_NE(clipboard->contents(), nullptr);
  EXPECT_TRUE(clipboard->contents()->formats().contains("x-kde-passwordManagerHint"));
  EXPECT_TRUE(clipboard->contents()->text().isEmpty());
}

TEST(ClipboardWayland, OurWriteRacingAnotherProgramsCopyEndsAsTheCompositorOrdersThem) {
  auto window = focusWaylandWindow();
  auto clipboard = connected();
  auto other = connected();
  ASSERT_TRUE(clipboard && other);
  for (int round = 0; round < 10; ++round) {
    const auto theirs = "theirs " + std::to_string(round);
    const auto ours = "ours " + std::to_string(round);
    other->write(ClipboardPayload{.text = QString::fromStdString(theirs), .html = "<i>other</i>"}.toMimeData());
    clipboard->write(ClipboardPayload{.text = QString::fromStdString(ours)}.toMimeData());
    // Whichever the compositor took last is on the clipboard, and ours is held as ours only
    // when it is the one.
    const auto agrees = [&] {
      const auto pasted = paste("text/plain");
      if (pasted == ours) return clipboard->holdsOwnWrite();
      return pasted == theirs && !clipboard->holdsOwnWrite() && clipboard->contents() &&
             clipboard->contents()->text().toStdString() == theirs;
    };
    ASSERT_TRUE(QTest::qWaitFor(agrees, wait)) << "round " << round;
    QTest::qWait(100);
    EXPECT_TRUE(agrees()) << "round " << round;
  }
}

// Qt's own clipboard in a Wayland program (as on a compositor that offers neither data-control
// nor XWayland; it does not use data-control): it says that it sees copies only while one of
// its windows has the focus, and a write made while none has is not taken and is said not to
// be. (A write made with the focus cannot be tried here: this sway has no keyboard, and takes
// a Wayland program's selection only with a keyboard's serial.)
TEST(ClipboardWayland, QtsOwnWaylandClipboardSaysThatAnUnfocusedWriteDidNotTake) {
  auto window = focusWaylandWindow();
  auto before = copyWithWlCopy("text/plain;charset=utf-8", "there before");
  ASSERT_TRUE(QTest::qWaitFor([] { return paste("text/plain") == "there before"; }, wait));
  std::string log;
  testing::ChildProcess program({VELTO_QT_WAYLAND_CLIPBOARD, "written unfocused"}, /*quiet=*/true);
  const auto limit = testing::waitForLine(program, std::regex("limit: (.*)"), log);
  ASSERT_TRUE(limit) << log;
  EXPECT_NE(limit->at(1), "none");
  const auto took = testing::waitForLine(program, std::regex("took: (yes|no)"), log);
  ASSERT_TRUE(took) << log;
  EXPECT_EQ(took->at(1), "no");
  EXPECT_EQ(paste("text/plain"), "there before");
}

// A write made while a window of Qt's own Wayland clipboard's program has the focus, after which
// the compositor tells that program nothing: the focus goes to another window, and this sway,
// without a keyboard, ignores the write without a word. It is answered at its limit all the
// same, as taken, since nothing said otherwise, rather than once the focus comes back.
TEST(ClipboardWayland, QtsOwnWaylandClipboardAnswersAFocusedWriteThatHearsNothingAtTheLimit) {
  std::string log;
  testing::ChildProcess program({VELTO_QT_WAYLAND_CLIPBOARD, "--window", "written focused"}, /*quiet=*/true);
  ASSERT_TRUE(testing::waitForLine(program, std::regex("written"), log)) << log;
  auto window = focusWaylandWindow();
  const auto took = testing::waitForLine(program, std::regex("took: (yes|no)"), log, std::chrono::seconds(15));
  ASSERT_TRUE(took) << log;
  EXPECT_EQ(took->at(1), "yes");
}

TEST(ClipboardWayland, UnderXWaylandACopyWithheldFromX11IsReportedAsARefusal) {
  // Once an X11 window has had the focus, the compositor bridges the clipboard to X11 while
  // one has it, and withholds it otherwise.
  testing::ChildProcess x11Window({"xmessage", "-name", "xfocus", "an X11 window"}, /*quiet=*/true);
  ASSERT_TRUE(testing::testSway().waitForFocus("Xmessage"));
  auto window = focusWaylandWindow();
  PlatformClipboard clipboard;
  std::vector<std::string> refusals;
  clipboard.setRefusalHandler([&](const std::string& reason) { refusals.push_back(reason); });
  const int start = clipboard.changeCount();
  auto copy = copyWithWlCopy("text/plain", "kept from X11");
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > start; }, wait));
  const QMimeData* contents = clipboard.contents();
  EXPECT_TRUE(!contents || contents->formats().isEmpty());
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals.front().find("focus"), std::string::npos);
}

}  // namespace
}  // namespace velto
