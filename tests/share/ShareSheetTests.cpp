// The "Send with Velto" sheet over a hub on a manual clock, an in-process network and real
// receivers on loopback: what the arguments load into, ending it, and closing by itself.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "CoreFixture.hpp"
#include "FlockWaiters.hpp"
#include "platform/FileLock.hpp"
#include "platform/Folders.hpp"
#include "platform/InstanceFolder.hpp"
#include "share/ShareArguments.hpp"
#include "share/ShareSendView.hpp"
#include "share/ShareViewController.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/devices/DeviceTile.hpp"
#include "ui/transfers/ItemsPreview.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string idOf(char c) { return std::string(64, c); }

class ShareSheet : public CoreFixture {
 protected:
  // The window over `hub` (the fixture's by default), shown offscreen: its sheet starts.
  std::unique_ptr<ShareViewController> open(std::vector<SharedItem> items, VeltoCore* hub = nullptr) {
    auto window = std::make_unique<ShareViewController>(hub ? *hub : *core, std::move(items), loader, [this] { ++closes; });
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    return window;
  }
  bool until(const std::function<bool()>& done) {
    return main.runUntil([&] {
      QApplication::processEvents();
      return done();
    });
  }
  // Loaded, and looked at for as long as browsing takes to find who is around: a click then
  // sends to a device that is not announced at its last address at once.
  bool loaded(ShareViewController& window) {
    if (!until([&] { return !window.sheet()->isLoading(); })) return false;
    main.advance(VeltoCore::lookUpTimeout);
    return true;
  }

  fs::path file(const std::string& name, const std::string& content = "hello") {
    const auto path = root() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The outgoing copies on disk: files in a copy's folder of some process's outgoing folder.
  int copies() const {
    const auto outgoing = Folders::privateCacheFolder() / ShareItemLoader::folderName;
    int count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(outgoing, error), end; !error && entry != end; entry.increment(error)) {
      const auto relative = entry->path().lexically_relative(outgoing);
      const auto depth = std::distance(relative.begin(), relative.end());
      if (entry->is_regular_file() && depth >= 3) ++count;
    }
    return count;
  }
  // A paired device nobody answers for: connections to its last address are refused.
  KnownDevice unreachable(char id, const std::string& name) {
    KnownDevice device(idOf(id), name, DevicePlatform::android, "issued", "peer", std::nullopt, false, Date::now());
    device.lastHost = "127.0.0.1";
    device.lastPort = 1;
    core->addDevice(device);
    waitForStoreWrites();
    return device;
  }

  // The sheet sending a file to the receiver, paired, and held in its upload: the receiver
  // answers the upload only once `releaseSaves` is set.
  std::unique_ptr<ShareViewController> uploadingTo(TestReceiver& receiver, std::promise<void>& releaseSaves) {
    pairWith(receiver);
    receiver.holdSaves(releaseSaves.get_future().share());
    auto window = open({SharedItem::files({file("notes.txt", std::string(300'000, 'n'))})});
    EXPECT_TRUE(loaded(*window));
    ShareSendView* sheet = window->sheet();
    const auto& id = receiver.identity.id;
    QTest::mouseClick(sheet->picker()->tile(id), Qt::LeftButton);
    EXPECT_TRUE(until([&] { return sheet->sender().state(id).kind == SendState::Kind::sending; }));
    return window;
  }

  ShareItemLoader loader;
  int closes = 0;
};

std::vector<std::string> namesOf(const std::vector<OutgoingItem>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.displayName());
  return names;
}

TEST_F(ShareSheet, EachArgumentIsOneItemInOrderAndWhatCannotLoadIsLeftOut) {
  const std::string notes = file("notes.txt").string();
  const std::string photo = file("Holiday.jpg", "\xff\xd8\xff\xe0").string();
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> items;
    QString title;
  } cases[] = {
      {{notes, photo, "https://example.org/bread"}, {"notes.txt", "Holiday.jpg", "https://example.org/bread"}, "3 items"},
      {{notes, (root() / "gone.txt").string(), "https://example.org/bread"}, {"notes.txt", "https://example.org/bread"}, "2 items"},
      // A file:// URI and a path relative to the working folder; text where it stands.
      {{"file://" + photo, "--text", "<b>hi</b>", "notes.txt"}, {"Holiday.jpg", "<b>hi</b>", "notes.txt"}, "3 items"},
      {{"--", "-", "HTTPS://example.org"}, {"HTTPS://example.org"}, "HTTPS://example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    auto window = open(ShareArguments::parse(c.arguments, root()).items);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Send with Velto"));
    ASSERT_TRUE(loaded(*window));
    ShareSendView* sheet = window->sheet();
    EXPECT_EQ(namesOf(sheet->items()), c.items);
    ASSERT_NE(sheet->preview(), nullptr);
    EXPECT_EQ(ItemsPreview::title(ItemsPreview::itemsOf(sheet->items())), c.title);
    ASSERT_NE(sheet->picker(), nullptr);
    EXPECT_EQ(sheet->message(), nullptr);
    // Local files are sent where they lie.
    for (const auto& item : sheet->items()) {
      if (const auto* local = item.file()) {
        EXPECT_EQ(local->path.parent_path(), root());
      }
    }
  }
  EXPECT_EQ(copies(), 0);
}

TEST_F(ShareSheet, NothingToSendSaysSoUntilClose) {
  auto window = open({});
  ShareSendView* sheet = window->sheet();
  ASSERT_NE(sheet->message(), nullptr);
  EXPECT_EQ(sheet->message()->text(), QStringLiteral("Preparing…"));
  ASSERT_TRUE(loaded(*window));
  ASSERT_NE(sheet->message(), nullptr);
  EXPECT_EQ(sheet->message()->text(), QStringLiteral("Velto can't send this item."));
  EXPECT_EQ(sheet->picker(), nullptr);
  EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Close"));
  main.advance(10s);
  EXPECT_EQ(closes, 0);
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(until([&] { return closes == 1; }));
}

TEST_F(ShareSheet, EndingRunsOnceRemovesTheCopiesAndReleasesTheBrowserAtOnce) {
  const auto notes = file("notes.txt");
  auto window = open({SharedItem::data("image/png", Bytes(2048, 7)), SharedItem::files({notes})});
  ASSERT_TRUE(loaded(*window));
  ShareSendView* sheet = window->sheet();
  ASSERT_EQ(sheet->items().size(), 2u);
  EXPECT_EQ(copies(), 1) << "only the data without a file of its own is copied";
  EXPECT_EQ(sheet->items()[1].file()->path, notes);
  EXPECT_TRUE(sheet->holdsBrowser());
  ASSERT_TRUE(until([&] { return core->browser().isBrowsing.get(); }));

  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return closes == 1; }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(copies(), 0);
  EXPECT_FALSE(sheet->holdsBrowser());
  main.runUntilIdle();
  EXPECT_FALSE(core->browser().isBrowsing.get()) << "released without a linger";

  // The button again, the window manager's close button, a success's auto-close: all end
  // what has ended already.
  sheet->closeButton()->click();
  window->close();
  sheet->dismiss();
  main.advance(5s);
  EXPECT_EQ(closes, 1);
}

TEST_F(ShareSheet, TheWindowManagersCloseButtonIsClose) {
  auto window = open({SharedItem::text("hello")});
  ASSERT_TRUE(loaded(*window));
  EXPECT_FALSE(window->close()) << "the window waits for the sheet to end";
  ASSERT_TRUE(until([&] { return closes == 1; }));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ShareSheet, TheWindowKeepsItsSizeAndEscapeIsClose) {
  auto window = open({SharedItem::text("hello")});
  ASSERT_TRUE(loaded(*window));
  EXPECT_EQ(window->minimumSize(), QSize(ShareViewController::width, ShareViewController::height));
  EXPECT_EQ(window->maximumSize(), window->minimumSize());
  window->resize(800, 600);
  EXPECT_EQ(window->size(), QSize(380, 440));
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(until([&] { return closes == 1; }));
  EXPECT_FALSE(window->isVisible());
}

// What the command line named but cannot go is named in the sheet with its reason, beside what
// can go, or under the message when nothing can.
TEST_F(ShareSheet, FilesThatCannotGoAreNamedWithTheReason) {
  const std::string notes = file("notes.txt").string();
  fs::create_directory(root() / "Photos");
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  const std::string secret = file("secret.txt").string();
  fs::permissions(secret, fs::perms::none);
  const bool rootReadsAll = ::geteuid() == 0;
  const QString one = QStringLiteral("Velto can't send this item.");
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> problems;
    bool sendable;
    QString nothingToSend;  // the message when nothing can go
  } cases[] = {
      {{notes, "https://example.org"}, {}, true, {}},
      {{notes, "gone.txt"}, {"\u201cgone.txt\u201d isn't there."}, true, {}},
      {{"file://" + (root() / "gone%20too.txt").string()}, {"\u201cgone too.txt\u201d isn't there."}, false, one},
      {{"Photos", "pipe"},
       {"\u201cPhotos\u201d is a folder; Velto sends files.", "\u201cpipe\u201d isn't a regular file."},
       false,
       QStringLiteral("Velto can't send these 2 items.")},
      {{"gone.txt", "Photos", "pipe"},
       {"\u201cgone.txt\u201d isn't there.", "\u201cPhotos\u201d is a folder; Velto sends files.",
        "\u201cpipe\u201d isn't a regular file."},
       false,
       QStringLiteral("Velto can't send these 3 items.")},
      {{secret},
       rootReadsAll ? std::vector<std::string>{} : std::vector<std::string>{"\u201csecret.txt\u201d can't be read: Permission denied."},
       rootReadsAll,
       one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ShareArguments arguments = ShareArguments::parse(c.arguments, root());
    EXPECT_EQ(arguments.problems(), c.problems);
    auto window = open(arguments.items);
    window->sheet()->setProblems(arguments.problems());
    ASSERT_TRUE(loaded(*window));
    ShareSendView* sheet = window->sheet();
    EXPECT_EQ(sheet->picker() != nullptr, c.sendable);
    if (c.problems.empty()) {
      EXPECT_EQ(sheet->problems(), nullptr);
      continue;
    }
    ASSERT_NE(sheet->problems(), nullptr);
    QStringList lines;
    for (const auto& line : c.problems) lines << QString::fromStdString(line);
    EXPECT_EQ(sheet->problems()->text(), lines.join(u'\n'));
    if (!c.sendable) {
      EXPECT_EQ(sheet->message()->text(), c.nothingToSend);
    }
  }
}

TEST_F(ShareSheet, EndingWhileLoadingWaitsForTheLoadingBeforeItCleans) {
  // The loading's first copy claims this process's outgoing folder under the lock that every
  // claim of the shared folder takes: held here, as another process's claim would hold it, it
  // holds the loading inside its first item.
  const auto outgoing = Folders::privateCacheFolder() / ShareItemLoader::folderName;
  const auto lockFile = outgoing / InstanceFolder::parentLockName;
  Folders::ensurePrivateFolder(outgoing);
  auto otherClaim = std::make_unique<FileLock>(lockFile);
  auto window = open(std::vector<SharedItem>(3, SharedItem::data("image/png", Bytes(4096, 1))));
  ASSERT_TRUE(until([&] { return someoneWaitsForFlock(lockFile); }));

  QTest::mouseClick(window->sheet()->closeButton(), Qt::LeftButton);
  main.runUntilIdle();
  EXPECT_EQ(closes, 0) << "the sheet has not ended while its loading runs";
  // The first item's copy is written after the sheet was told to end; the loading stops there.
  otherClaim.reset();
  ASSERT_TRUE(until([&] { return closes == 1; }));
  EXPECT_EQ(copies(), 0) << "nothing the loading wrote is left behind";
  window.reset();
}

TEST_F(ShareSheet, ASuccessClosesTheSheetAfterASecondAndAFifthUnlessASendIsBusyOrFailed) {
  TestReceiver pixel("Pixel");
  pairWith(pixel);
  auto window = open({SharedItem::text("hello")});
  ASSERT_TRUE(loaded(*window));
  ShareSendView* sheet = window->sheet();
  DeviceTile* tile = sheet->picker()->tile(pixel.identity.id);
  ASSERT_NE(tile, nullptr);

  QTest::mouseClick(tile, Qt::LeftButton);
  EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Cancel"));
  ASSERT_TRUE(until([&] { return sheet->sender().state(pixel.identity.id) == SendState::done(); }));
  EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Close"));
  main.advance(1100ms);
  EXPECT_EQ(closes, 0);
  main.advance(150ms);
  EXPECT_EQ(closes, 1);
}

TEST_F(ShareSheet, CancelDuringASendStopsItAndEndsTheSheetAtOnce) {
  TestReceiver stranger("Guest laptop", /*offersWait=*/true);
  advertise(stranger);
  auto window = open({SharedItem::text("hello")});
  ASSERT_TRUE(loaded(*window));
  ShareSendView* sheet = window->sheet();
  ASSERT_TRUE(until([&] { return sheet->picker()->tile(stranger.identity.id) != nullptr; }));
  QTest::mouseClick(sheet->picker()->tile(stranger.identity.id), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return stranger.waitingOffers() == 1; }));
  EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Cancel"));

  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(until([&] { return closes == 1; }));
  EXPECT_EQ(sheet->sender().state(stranger.identity.id), SendState::idle());
  EXPECT_TRUE(until([&] { return stranger.waitingOffers() == 0; })) << "the offer is withdrawn";
  main.advance(3s);
  EXPECT_EQ(closes, 1);
}

// Cancelled during an upload, the send tells the receiver before the sheet ends (and with it
// the program): its "Receiving…" goes at once, not when the transfer expires there.
TEST_F(ShareSheet, CancelDuringAnUploadEndsTheSheetOnceTheReceiverIsTold) {
  TestReceiver pixel("Pixel");
  std::promise<void> release;
  auto window = uploadingTo(pixel, release);
  ShareSendView* sheet = window->sheet();
  ASSERT_TRUE(until([&] { return pixel.reported("transferAccepted"); }));

  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return closes == 1; }));
  EXPECT_TRUE(pixel.reported("transferEnded")) << "the receiver was told first";
  release.set_value();
}

// A receiver that does not answer the cancellation keeps the sheet at most 2 s.
TEST_F(ShareSheet, CancelEndsTheSheetWithin2sWhenTheReceiverDoesNotAnswer) {
  TestReceiver pixel("Pixel");
  std::promise<void> releaseSaves;
  auto window = uploadingTo(pixel, releaseSaves);
  ShareSendView* sheet = window->sheet();

  std::promise<void> releaseLoop;
  pixel.holdLoop(releaseLoop.get_future().share());
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  main.advance(ShareSendView::cancelGrace - 100ms);
  EXPECT_EQ(closes, 0) << "the cancellation is still on its way";
  main.advance(100ms);
  EXPECT_TRUE(until([&] { return closes == 1; }));
  releaseLoop.set_value();
  releaseSaves.set_value();
}

// One link argument is one item, as it was given; with a line break it would be a list, so
// it is refused rather than split into a link and a local file.
TEST_F(ShareSheet, ALinkArgumentIsOneValidLinkOrRefused) {
  const auto parsed = ShareArguments::parse({"https://example.org/a?b=c#d"}, root());
  ASSERT_EQ(parsed.items.size(), 1u);
  EXPECT_EQ(parsed.items[0], *SharedItem::link("https://example.org/a?b=c#d"));
  for (const std::string bad : {"https://example.org/\nfile:///etc/hostname", "file:///etc/hostname\r\nhttps://x.org",
                                "https://exa mple.org/", "file://elsewhere/etc/hostname"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ShareArguments::parse({bad}, root()), std::invalid_argument);
    EXPECT_EQ(SharedItem::link(bad), std::nullopt);
  }
}

TEST_F(ShareSheet, AFailedSendKeepsTheSheetOpenAfterAnotherSucceeds) {
  TestReceiver pixel("Pixel");
  pairWith(pixel);
  const auto old = unreachable('b', "Old phone");
  auto window = open({SharedItem::text("hello")});
  ASSERT_TRUE(loaded(*window));
  ShareSendView* sheet = window->sheet();
  ASSERT_NE(sheet->picker()->tile(old.id), nullptr);
  QTest::mouseClick(sheet->picker()->tile(old.id), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return sheet->sender().state(old.id).kind == SendState::Kind::failed; }));

  QTest::mouseClick(sheet->picker()->tile(pixel.identity.id), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return sheet->sender().state(pixel.identity.id) == SendState::done(); }));
  main.advance(3s);
  EXPECT_EQ(closes, 0) << "the failure stays in view";
  EXPECT_EQ(sheet->picker()->tile(old.id)->indicator().badge(), SendIndicator::Badge::failed);
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(until([&] { return closes == 1; }));
}

TEST_F(ShareSheet, ADeviceRemovedElsewhereWhileTheSheetIsOpenDoesNotComeBack) {
  TestReceiver pixel("Pixel");
  pairWith(pixel);
  const auto gone = unreachable('x', "Sold tablet");
  auto window = open({SharedItem::text("hello")});
  ASSERT_TRUE(loaded(*window));
  ShareSendView* sheet = window->sheet();
  ASSERT_NE(sheet->picker()->tile(gone.id), nullptr);

  // Another program over the same files forgets it.
  auto other = makeCore();
  other->remove(gone);
  ASSERT_TRUE(main.runUntil([&] { return other->storeWritesDone(); }));
  ASSERT_TRUE(until([&] { return sheet->picker()->tile(gone.id) == nullptr; }));

  // A send here records the address it used; the sheet ends and its writes reach the disk.
  QTest::mouseClick(sheet->picker()->tile(pixel.identity.id), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return sheet->sender().state(pixel.identity.id) == SendState::done(); }));
  main.advance(2s);
  ASSERT_EQ(closes, 1);
  waitForStoreWrites();
  KnownDevicesStore onDisk(knownFile(), secrets);
  std::vector<std::string> ids;
  for (const auto& device : onDisk.all()) ids.push_back(device.id);
  EXPECT_EQ(ids, std::vector<std::string>{pixel.identity.id});
  window.reset();
  other.reset();
}

}  // namespace
}  // namespace velto::testing
