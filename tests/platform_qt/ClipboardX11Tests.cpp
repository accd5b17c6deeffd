/*
 * Exchanges clipboard contents with a second X client, xclip, in both directions. Either xclip
 * takes a selection and the test waits for the change counter to move, or the test writes and
 * xclip asks for one target at a time. Under X11 the owner answers each paste itself, so this
 * process has to keep handling events while xclip waits for its answer. Promised data adds a step:
 * its fetch runs on another thread when a paste asks for it, and the tests count these fetches.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "QtTestRun.hpp"
#include "TempFolder.hpp"
#include "platform/qt/ClipboardPayload.hpp"
#include "platform/qt/DesktopClipboard.hpp"
#include "platform/qt/LazyClipboardMime.hpp"
#include "platform/qt/PlatformClipboard.hpp"

namespace velto {
namespace {

using testing::runServingEvents;

// In milliseconds, the limit for each qWaitFor. The wait ends as soon as its condition holds, so
// only a failing test takes the full 15 seconds.
constexpr int wait = 15000;

// Another X client that owns a selection until it is stopped or loses it.
std::unique_ptr<testing::ChildProcess> copyWithXclip(const testing::TempFolder& folder, const std::string& selection,
                                                     const std::string& text) {
  // Named by selection, so a primary and a clipboard copy in one folder keep separate files.
  const auto file = folder.path() / ("copy-" + selection);
  // The unnamed stream closes at the end of this statement. A named one would still hold the text
  // in its buffer when xclip starts reading.
  std::ofstream(file) << text;
  // With -quiet xclip stays in the foreground, so stopping the child ends the selection's owner.
  // By default it would fork, and the child held here would exit at once.
  return std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{"xclip", "-quiet", "-selection", selection, "-i", file.string()}, /*quiet=*/true);
}

// Returns only the output, so a refused target and an empty one both give an empty string.
std::string paste(const std::string& target) {
  return runServingEvents({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
}

TEST(ClipboardX11, WithoutWaylandTheDesktopsClipboardIsQts) {
  ASSERT_TRUE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
  const auto clipboard = DesktopClipboard::make({});
  // The cast also gives null for a null pointer, so this fails both for no clipboard and for one
  // of another kind.
  EXPECT_NE(dynamic_cast<PlatformClipboard*>(clipboard.get()), nullptr);
}

TEST(ClipboardX11, AnotherProgramsCopyMovesTheCounterAndThePrimarySelectionDoesNot) {
  testing::TempFolder folder;
  PlatformClipboard clipboard;
  const int start = clipboard.changeCount();

  auto primary = copyWithXclip(folder, "primary", "selected text");
  // Qt must have seen the new primary selection first. Otherwise an unchanged counter could just
  // mean that the news had not arrived yet.
  ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "selected text"; }, wait));
  QTest::qWait(300);
  EXPECT_EQ(clipboard.changeCount(), start);

  auto copy = copyWithXclip(folder, "clipboard", "from xclip ünïcode");
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > start; }, wait));
  ASSERT_NE(clipboard.contents(), nullptr);
  EXPECT_EQ(clipboard.contents()->text(), "from xclip ünïcode");
  EXPECT_FALSE(clipboard.holdsOwnWrite());
}

TEST(ClipboardX11, OurOwnWriteIsMarkedAsOursAndOthersCanPasteIt) {
  testing::TempFolder folder;
  PlatformClipboard clipboard;
  // The program that owned the clipboard before quits just before our write: X reports that
  // after the write, which must still count as ours.
  auto before = copyWithXclip(folder, "clipboard", "theirs first");
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > 0; }, wait));
  before->stop();
  // The space makes the encoding matter: the pasted URL has to end in a%20b.txt. Only the URL
  // travels, so no such file is created.
  const QUrl file = QUrl::fromLocalFile(QString::fromStdString((folder.path() / "a b.txt").string()));
  const int own = clipboard.write(ClipboardPayload{.text = "ours", .files = {file}}.toMimeData());
  EXPECT_EQ(clipboard.ownWriteChangeCount(), own);

  EXPECT_EQ(runServingEvents({"xclip", "-o", "-selection", "clipboard"}).output, "ours");
  // This format has a first line naming the action and no line end after the URL, while
  // text/uri-list ends its line with CRLF.
  EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + file.toEncoded().toStdString());
  EXPECT_EQ(paste("text/uri-list"), file.toEncoded().toStdString() + "\r\n");
  // Taking the selection ourselves is no foreign change, however long we wait.
  QTest::qWait(300);
  EXPECT_EQ(clipboard.changeCount(), own);
  EXPECT_TRUE(clipboard.holdsOwnWrite());

  auto copy = copyWithXclip(folder, "clipboard", "theirs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > own; }, wait));
  EXPECT_FALSE(clipboard.holdsOwnWrite());
}

TEST(ClipboardX11, LazyDataIsFetchedOnceForTwoPastesAndAgainAfterAFailure) {
  testing::TempFolder folder;
  PlatformClipboard clipboard;
  const std::thread::id guiThread = std::this_thread::get_id();
  // Atomic because the fetches count on other threads while the test reads here.
  std::atomic<int> imageFetches{0}, fileFetches{0}, flakyFetches{0};
  std::atomic<bool> fetchedOnGUIThread{false};
  // The length must follow the literal: 8 bytes up to the second \n, then 17 of text, make 25. A
  // larger number would read past its end.
  const QByteArray image("\x89PNG\r\n\x1a\n lazy image bytes", 25);
  const auto fetched = folder.path() / "fetched.pdf";
  std::ofstream(fetched) << "pdf";

  auto mime = std::make_unique<LazyClipboardMime>(ClipboardPayload{.text = "caption"});
  mime->promise("image/png", std::make_shared<LazyClipboardMime::Part>([&]() -> std::optional<QByteArray> {
                  ++imageFetches;
                  if (std::this_thread::get_id() == guiThread) fetchedOnGUIThread = true;
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  return image;
                }));
  mime->promise("image/jpeg", std::make_shared<LazyClipboardMime::Part>([&]() -> std::optional<QByteArray> {
                  // Call 1 fails and call 2 delivers, so the count tells whether a failure was
                  // kept or tried again.
                  if (++flakyFetches == 1) return std::nullopt;
                  return QByteArray("JPEG");
                }));
  // A promised file's fetch delivers its local path as bytes, not its contents. The URLs expected
  // below are built from that path.
  mime->promiseFiles({std::make_shared<LazyClipboardMime::Part>([&]() -> std::optional<QByteArray> {
    ++fileFetches;
    return QByteArray::fromStdString(fetched.string());
  })});
  clipboard.write(std::move(mime));

  // Listing the targets fetches nothing.
  const std::string targets = paste("TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos);
  EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos);
  // The counters only ever rise, so a sum of 0 means that none of the three was fetched.
  EXPECT_EQ(imageFetches + fileFetches + flakyFetches, 0);

  EXPECT_EQ(paste("image/png"), image.toStdString());
  EXPECT_EQ(paste("image/png"), image.toStdString());
  EXPECT_EQ(imageFetches, 1);
  EXPECT_FALSE(fetchedOnGUIThread);

  const std::string fileURL = QUrl::fromLocalFile(QString::fromStdString(fetched.string())).toEncoded().toStdString();
  EXPECT_EQ(paste("text/uri-list"), fileURL + "\r\n");
  EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + fileURL);
  // Two different targets were pasted from one promised file, and both were served by a single
  // fetch.
  EXPECT_EQ(fileFetches, 1);

  const auto failed = runServingEvents({"xclip", "-o", "-selection", "clipboard", "-t", "image/jpeg"});
  EXPECT_TRUE(failed.output.empty());
  EXPECT_EQ(paste("image/jpeg"), "JPEG");
  EXPECT_EQ(flakyFetches, 2);
  EXPECT_EQ(paste("UTF8_STRING"), "caption");
}

TEST(ClipboardX11, APasteWaitingForItsFetchLeavesTheGUIThreadFree) {
  PlatformClipboard clipboard;
  // Each fetch ends only once the GUI thread has run something posted from it: a GUI thread
  // that waited for the fetch would never run it, and the fetch would give up and fail.
  QObject guiContext;
  // Takes the outcome as an argument, so that the delivered and the refused paste both go through
  // the same wait for the GUI thread.
  const auto needsGUIThread = [&guiContext](std::optional<QByteArray> result) {
    return [&guiContext, result]() -> std::optional<QByteArray> {
      // Shared with the posted call, which may run after the fetch has given up and its own locals
      // are gone.
      auto ran = std::make_shared<std::atomic<bool>>(false);
      QMetaObject::invokeMethod(&guiContext, [ran] { *ran = true; }, Qt::QueuedConnection);
      // At most 500 rounds of 10 ms, about 5 seconds, so a blocked GUI thread shows as a failed
      // paste instead of a hang.
      for (int i = 0; i < 500 && !*ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!*ran) return std::nullopt;
      return result;
    };
  };
  auto mime = std::make_unique<LazyClipboardMime>(ClipboardPayload{.text = "caption"});
  mime->promise("image/png", std::make_shared<LazyClipboardMime::Part>(needsGUIThread(QByteArray("PNG bytes"))));
  mime->promise("image/jpeg", std::make_shared<LazyClipboardMime::Part>(needsGUIThread(std::nullopt)));
  clipboard.write(std::move(mime));

  // Served once the data has arrived, to the paste that asked.
  EXPECT_EQ(paste("image/png"), "PNG bytes");
  // A fetch that fails is refused, and the paste ends.
  EXPECT_TRUE(paste("image/jpeg").empty());
  EXPECT_EQ(paste("UTF8_STRING"), "caption");
}

}  // namespace
}  // namespace velto
