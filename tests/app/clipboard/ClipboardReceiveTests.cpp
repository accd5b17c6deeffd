// Applying peers' items, promises fetched when pasted, received files and the hooks.

#include "SyncFixture.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/SettingsStore.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/LazyClipboardMime.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::SyncFixture;

// Read in binary so that the bytes compare exactly. A file that can't be opened gives an empty
// string and no error, so a missing file shows up as a failed comparison in the test.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The size is the one the peer announces, and rep is the id under which the test's fetcher is
// asked for the bytes: a file made with "f0" gets what was given to serve("f0", ...).
ClipRep lazyFile(std::string name, std::int64_t size, std::string rep) {
  return ClipRep::makeFile(std::move(name), size, std::nullopt, std::move(rep));
}

class ClipboardReceive : public SyncFixture {
 protected:
  // Each test begins with one known device, the phone, and the sync already started. Other devices
  // are added by the tests that need them.
  void SetUp() override {
    SyncFixture::SetUp();
    phone = &core.addDevice("Phone");
    start();
  }
  // Dereferenced without a check, so something must have been put on the clipboard first. Call it
  // again after each write instead of keeping the reference, since a write may bring a new object.
  const QMimeData& contents() const { return *clipboard.contents(); }
  // What a program that pastes `format` gets once the fetches it started have ended (a request
  // never waits for them itself).
  QByteArray pasted(const QString& format) const {
    // The cast gives null for contents that hold no promises; their data is then read directly.
    const auto* lazy = qobject_cast<const LazyClipboardMime*>(clipboard.contents());
    if (lazy && lazy->isPending(format)) {
      lazy->fetch(format, {});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Sleeping does not turn the main executor, so the fetch has to end on another thread. After
      // 20 seconds the loop gives up and the data is read as it stands, which makes the caller's
      // check fail instead of hanging the run.
      while (lazy->isPending(format) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return contents().data(format);
  }
  std::vector<std::filesystem::path> pastedFiles() {
    // Called for its effect: it waits until the promised list has been fetched, so that urls()
    // below finds the files in place.
    pasted("text/uri-list");
    std::vector<std::filesystem::path> files;
    // A URL that is no local file becomes an empty path here, so it still counts towards the size
    // that a test checks.
    for (const auto& url : clipboard.contents()->urls()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
  }
  // The titles stand in the order in which they were announced: back() is the latest, and an empty
  // list means that nothing was said to the user.
  std::vector<QString> titles() const {
    std::vector<QString> out;
    for (const auto& request : notifications) out.push_back(request.title);
    return out;
  }

  // Points at the device inside core, so it has to stay valid when a test adds another one, as the
  // tests with a laptop or a tablet do.
  KnownDevice* phone = nullptr;
};

// The same item is received four times: refused while paused, refused for the device, applied,
// then answered as applied again without a second announcement. A refusal that entered the item in
// the ledger would make the third attempt look like a duplicate, and its text would never reach
// the clipboard.
TEST_F(ClipboardReceive, ResultsFollowTheSettingsAndTheLedger) {
  const auto item = peerItem(*phone, wall, {ClipRep::makeText("hi")});
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = true; });
  EXPECT_EQ(receive(item, *phone), ClipboardApplyResult::notSyncing);
  EXPECT_EQ(clipboard.changeCount(), 0);
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = false; });
  // Only this copy is changed, so the refusal comes from the device handed to receive; the phone
  // known to core stays allowed.
  auto refusing = *phone;
  refusing.clipboardAllowed = false;
  EXPECT_EQ(receive(item, refusing), ClipboardApplyResult::notSyncing);

  // Untouched by the refusals: the same item is applied now.
  EXPECT_EQ(receive(item, *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(clipboardText(), "hi");
  EXPECT_EQ(titles(), std::vector<QString>{"Copied from Phone"});
  EXPECT_EQ(notifications[0].identifier, MacClipboardSync::notificationID);
  // With previews off the body names the kind of content, not the content itself.
  EXPECT_EQ(notifications[0].body, "Text");
  ASSERT_TRUE(sync->lastReceived().get());
  EXPECT_EQ(sync->lastReceived().get()->deviceName, "Phone");

  EXPECT_EQ(receive(item, *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(notifications.size(), 1u) << "a duplicate is not announced again";
  // One less than the time of the applied item is enough to be stale, and the clipboard stays as
  // it was.
  EXPECT_EQ(receive(peerItem(*phone, wall - 1, {ClipRep::makeText("older")}), *phone), ClipboardApplyResult::stale);
  EXPECT_EQ(clipboardText(), "hi");

  // Previews show the text itself.
  core.update([](ReceiveSettings& settings) { settings.clipboardPreviews = true; });
  EXPECT_EQ(receive(peerItem(*phone, wall + 1, {ClipRep::makeText("a preview")}), *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(notifications.back().body, "a preview");
  // Received text is not sent back.
  main.advance(2s);
  // A local copy is given one second to be noticed elsewhere in these tests, so two seconds are
  // enough for the received text to be mistaken for one and pushed.
  EXPECT_TRUE(core.peers.pushes.empty());
}

// A desktop that turns our writes down (a Wayland compositor without data-control while none
// of our windows has the focus) keeps what it held: nothing says "Copied", and the notice line
// says why, once. A desktop that answers later is waited for.
TEST_F(ClipboardReceive, CopiedIsSaidOnlyOnceTheClipboardHoldsTheItem) {
  // This text has to survive the refused writes below. The second that follows lets the sync
  // notice it as a copy made here.
  copyText("copied here before");
  main.advance(1s);
  clipboard.refusesWrites = true;
  // The item counts as applied although the desktop refused it. Whether the clipboard really holds
  // it is told by the notification and by lastReceived, which both stay empty here.
  EXPECT_EQ(receive(peerItem(*phone, wall + 1, {ClipRep::makeText("pushed")}), *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(clipboardText(), "copied here before");
  EXPECT_TRUE(titles().empty()) << "said to be copied while the clipboard kept what it held";
  EXPECT_FALSE(sync->lastReceived().get());
  EXPECT_EQ(notices, std::vector<std::string>{MacClipboardSync::refusedNotice});
  // Pulled, or pushed again: still nothing copied, and the notice is not repeated.
  EXPECT_EQ(receive(peerItem(*phone, wall + 2, {ClipRep::makeText("pulled")}), *phone, false),
            ClipboardApplyResult::applied);
  // Without its last argument receive stands for a push; the false in the call above marks a pull.
  EXPECT_EQ(receive(peerItem(*phone, wall + 3, {ClipRep::makeText("pushed again")}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_TRUE(titles().empty());
  EXPECT_EQ(notices.size(), 1u);

  clipboard.refusesWrites = false;
  // The write now stays open until answerWrites(). The item is answered as applied before that,
  // but the announcement waits for the desktop.
  clipboard.answersLater = true;
  EXPECT_EQ(receive(peerItem(*phone, wall + 4, {ClipRep::makeText("taken")}), *phone), ClipboardApplyResult::applied);
  EXPECT_TRUE(titles().empty()) << "said before the desktop had taken it";
  clipboard.answerWrites();
  EXPECT_EQ(titles(), std::vector<QString>{"Copied from Phone"});
  EXPECT_EQ(clipboardText(), "taken");
  ASSERT_TRUE(sync->lastReceived().get());
}

// The older item carries a file, so it needs the laptop's address before it can be written. While
// it waits, a newer item without files overtakes it, and the late address must not bring the older
// one back.
TEST_F(ClipboardReceive, AnOlderItemWaitingForAnAddressDoesNotReplaceANewerOne) {
  // Not pulled from yet, so its address is not cached.
  auto& laptop = core.addDevice("Laptop");
  // An unset promise holds the look-up open until the test sets it, which makes the order of the
  // two items certain.
  core.heldLookUps[laptop.id] = Promise<HostPort>();
  const auto older = peerItem(laptop, wall, {ClipRep::makeText("older"), lazyFile("a.txt", 3, "f0")});
  // Shared between the test and the coroutine, which fills it in later. An empty optional means
  // that receive has not returned yet.
  auto result = std::make_shared<std::optional<ClipboardApplyResult>>();
  Task waiting = main.runtime.spawn([this, older, result, &laptop]() -> asio::awaitable<void> {
    auto receiving = sync->receive(older, laptop, true);
    *result = co_await std::move(receiving);
  });
  // Runs everything that can run without the address. That there is still no result shows that the
  // older item is waiting and was not turned down.
  main.runUntilIdle();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(receive(peerItem(*phone, wall + 5, {ClipRep::makeText("newer")}), *phone), ClipboardApplyResult::applied);
  core.heldLookUps[laptop.id].set(HostPort{"10.0.0.2", 48217});
  EXPECT_TRUE(main.runUntil([&] { return result->has_value(); }));
  // The overtaken item is answered as applied too, and not as stale. What shows that it wrote
  // nothing is the newer text and the single announcement, which is the phone's.
  EXPECT_EQ(*result, ClipboardApplyResult::applied);
  EXPECT_EQ(clipboardText(), "newer");
  EXPECT_EQ(titles(), std::vector<QString>{"Copied from Phone"});
}

// Representations of one item share a single set of contents, so a program can choose between
// them. Files lie in the cache under item id, then representation id, then name; the middle folder
// is what keeps two files called same.txt from overwriting each other.
TEST_F(ClipboardReceive, TextWithHTMLIsOneEntryAndFilesOfOneNameStayApart) {
  ASSERT_EQ(receive(peerItem(*phone, wall, {ClipRep::makeText("plain"), ClipRep::makeHTML("<b>rich</b>")}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_EQ(contents().text(), "plain");
  EXPECT_EQ(contents().html(), "<b>rich</b>");

  fetcher->serve("f0", "first");
  fetcher->serve("f1", "second");
  const auto item = peerItem(*phone, wall + 1,
                             {ClipRep::makeText("two files"), lazyFile("same.txt", 5, "f0"), lazyFile("same.txt", 6, "f1")});
  ASSERT_EQ(receive(item, *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(contents().text(), "two files");
  // File managers of the GNOME family read this format, others text/uri-list, so a file is offered
  // in both.
  EXPECT_TRUE(contents().formats().contains("x-special/gnome-copied-files"));
  const auto files = pastedFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], sync->cacheFolder() / item.id / "f0" / "same.txt");
  EXPECT_EQ(files[1], sync->cacheFolder() / item.id / "f1" / "same.txt");
  EXPECT_EQ(readFile(files[0]), "first");
  EXPECT_EQ(readFile(files[1]), "second");
  // The first line of this format names the operation and the URIs follow, one to a line.
  EXPECT_EQ(pasted("x-special/gnome-copied-files").split('\n').front(), "copy");
  // Two files asked for through two formats would make four fetches if each list fetched for
  // itself.
  EXPECT_EQ(fetcher->fetches(), 2) << "both lists share one fetch per file";
  // A request has to carry the sender's own address and token and the ids of this very item, and
  // the size is the announced one: 5 for "first", 6 for "second".
  for (const auto& request : fetcher->requests()) {
    EXPECT_EQ(request.at, (HostPort{"10.0.0.1", 48217}));
    EXPECT_EQ(request.token, "token-Phone");
    EXPECT_EQ(request.deviceID, phone->id);
    EXPECT_EQ(request.itemID, item.id);
    EXPECT_EQ(request.size, request.rep == "f0" ? 5 : 6);
  }

  // The next item empties the cache of the last one.
  ASSERT_EQ(receive(peerItem(*phone, wall + 2, {ClipRep::makeText("next")}), *phone), ClipboardApplyResult::applied);
  // The folder itself has to remain, since is_empty throws for a path that does not exist.
  EXPECT_TRUE(std::filesystem::is_empty(sync->cacheFolder()));
}

TEST_F(ClipboardReceive, FileNamesCannotLeaveTheCache) {
  fetcher->serve("f0", "data");
  // Joined as it stands to the folder of item and representation, this name would climb two levels
  // and end up directly in the cache folder. The file must lie directly in f0 whatever its peer
  // calls it.
  const auto item = peerItem(*phone, wall, {lazyFile("../../escape.txt", 4, "f0")});
  ASSERT_EQ(receive(item, *phone), ClipboardApplyResult::applied);
  const auto files = pastedFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path(), sync->cacheFolder() / item.id / "f0");
  EXPECT_EQ(readFile(files[0]), "data");
}

TEST_F(ClipboardReceive, ImagesGoUnderTheirOwnTypeAndOnlyImageTypesArePlaced) {
  const Bytes jpeg{'j', 'p', 'g'};
  auto untyped = ClipRep::makeImage(Bytes{'p', 'n', 'g'}, "image/png");
  // An image that comes without a type is offered as image/png. Its bytes are just the letters
  // "png", so the type can't have been read from the content.
  untyped.mime.reset();
  ASSERT_EQ(receive(peerItem(*phone, wall, {ClipRep::makeImage(jpeg, "image/jpeg"), untyped}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_EQ(contents().data("image/jpeg"), "jpg");
  EXPECT_EQ(contents().data("image/png"), "png");

  // A peer must not place a file list or anything else through an image.
  const auto uriList = ClipRep::makeImage(Bytes{'f', 'i', 'l', 'e', ':', '/', '/', '/', 'x'}, "text/uri-list");
  const auto copied = ClipRep::makeImage(Bytes{'c', 'u', 't'}, "x-special/gnome-copied-files");
  // SVG is turned down as well although its type begins with image/, so the prefix alone does not
  // let an image through.
  const auto svg = ClipRep::makeImage(Bytes{'<', 's', '>'}, "image/svg+xml");
  const auto before = clipboard.changeCount();
  ASSERT_EQ(receive(peerItem(*phone, wall + 1, {uriList, copied, svg}), *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(clipboard.changeCount(), before) << "nothing was written";
  // With all three images turned down nothing is left to write. The result is still applied, and
  // the user learns of the failure from this notification.
  EXPECT_EQ(titles().back(), "Couldn't get An image from Phone.");
}

TEST_F(ClipboardReceive, APromisedImageIsFetchedOnceForTwoPastes) {
  fetcher->serve("i0", "large image bytes");
  // The promise announces 17 bytes, the length of the text served for i0.
  ASSERT_EQ(receive(peerItem(*phone, wall, {ClipRep::makeLazyImage("image/png", 17, "i0")}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_EQ(fetcher->fetches(), 0) << "nothing travels before a paste";
  EXPECT_EQ(pasted("image/png"), "large image bytes");
  // The second paste is answered with the bytes that the first one brought, which is why the count
  // below stays at one.
  EXPECT_EQ(pasted("image/png"), "large image bytes");
  EXPECT_EQ(fetcher->fetches(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(root() / "fetched")) << "the fetched file is read and removed";

  // A failed fetch provides nothing and the next paste tries again.
  ASSERT_EQ(receive(peerItem(*phone, wall + 1, {ClipRep::makeLazyImage("image/png", 5, "missing")}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_TRUE(pasted("image/png").isEmpty());
  fetcher->serve("missing", "later");
  EXPECT_EQ(pasted("image/png"), "later");

  // An image is fetched into memory: none larger than a file that may be pasted is promised.
  const auto huge = ClipRep::makeLazyImage("image/png", MacClipboardSync::maxPastedFile + 1, "i1");
  ASSERT_EQ(receive(peerItem(*phone, wall + 2, {ClipRep::makeText("caption"), huge}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_EQ(contents().text(), "caption");
  EXPECT_FALSE(contents().hasFormat("image/png"));
}

// The limit itself is still allowed: a file of exactly maxPastedFile bytes is promised, one byte
// more is not. A file that is too big is remembered in largeFile, and a notice is shown if the
// item had nothing else to write.
TEST_F(ClipboardReceive, FilesUpTo200MiBArePromisedLargerOnesAreNamed) {
  ASSERT_EQ(receive(peerItem(*phone, wall, {lazyFile("exact.bin", MacClipboardSync::maxPastedFile, "f0")}), *phone),
            ClipboardApplyResult::applied);
  EXPECT_TRUE(contents().formats().contains("text/uri-list"));
  EXPECT_FALSE(sync->largeFile().get());

  const auto before = clipboard.changeCount();
  // The file is the only part of this item, so there is nothing to put on the clipboard and the
  // earlier promise of exact.bin stays there.
  const auto item = peerItem(*phone, wall + 1, {lazyFile("big.bin", 300'000'000, "f0")});
  ASSERT_EQ(receive(item, *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(clipboard.changeCount(), before) << "the clipboard keeps what it had";
  ASSERT_TRUE(sync->largeFile().get());
  EXPECT_EQ(*sync->largeFile().get(),
            (MacClipboardSync::LargeFile{item.id, "f0", "big.bin", 300'000'000, phone->id, "Phone"}));
  // The id is the item's id with the representation's id straight after it, which tells apart two
  // large files of one item.
  EXPECT_EQ(sync->largeFile().get()->id(), item.id + "f0");
  // The size is told in decimal units: 300,000,000 bytes read as 300 MB.
  EXPECT_EQ(notices, std::vector<std::string>{"big.bin on Phone is too big to paste (300 MB). Send it as a file instead."});
  EXPECT_EQ(titles(), std::vector<QString>{"Copied from Phone"}) << "only the item that was written is announced";

  const auto oneMore = peerItem(*phone, wall + 2, {ClipRep::makeText("t"), lazyFile("over.bin", MacClipboardSync::maxPastedFile + 1, "f0")});
  ASSERT_EQ(receive(oneMore, *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(contents().text(), "t");
  EXPECT_FALSE(contents().formats().contains("text/uri-list"));
  EXPECT_TRUE(sync->largeFile().get());
  EXPECT_EQ(notices.size(), 1u) << "the text was written: no notice";
}

TEST_F(ClipboardReceive, WithoutAnAddressOnlyTheInlinePartsArrive) {
  auto& tablet = core.addDevice("Tablet");
  // Devices added by the fixture come with an address. Without one the look-up finds nothing, and
  // the file can't be promised because there is nowhere to fetch it from.
  core.addresses.erase(tablet.id);
  const auto item = peerItem(tablet, wall, {ClipRep::makeText("text arrives"), lazyFile("a.txt", 3, "f0")});
  ASSERT_EQ(receive(item, tablet), ClipboardApplyResult::applied);
  EXPECT_EQ(contents().text(), "text arrives");
  EXPECT_FALSE(contents().formats().contains("text/uri-list"));
  EXPECT_TRUE(notices.empty());
  // The text was written, so the item is announced like any other, and the file that is missing
  // from it causes no notice.
  EXPECT_EQ(titles(), std::vector<QString>{"Copied from Tablet"});

  // Representation ids without any lazy flag: no look-up, and the files are not offered.
  auto notLazy = lazyFile("b.txt", 3, "f0");
  notLazy.lazy.reset();
  // Compared as a count, since earlier items may already have caused look-ups.
  const auto lookUps = core.lookUps.size();
  ASSERT_EQ(receive(peerItem(*phone, wall + 1, {ClipRep::makeText("t2"), notLazy}), *phone), ClipboardApplyResult::applied);
  EXPECT_EQ(core.lookUps.size(), lookUps);
  EXPECT_FALSE(contents().formats().contains("text/uri-list"));
}

// One small image goes on the clipboard both as a file and as a picture. At 10 MiB the picture is
// offered, at 60 MiB only the file is, and with two files neither picture is offered.
TEST_F(ClipboardReceive, ReceivedFilesGoOnTheClipboardWithTheImageOfASmallOne) {
  const auto small = makeFile("photo.png", 10 * 1024 * 1024);
  sync->copyReceivedFiles({small});
  EXPECT_EQ(pastedFiles(), std::vector<std::filesystem::path>{small});
  // Offered at once, read only when asked for, and then on a thread of its own: the first
  // request starts the read and gets nothing yet.
  EXPECT_TRUE(contents().hasFormat("image/png"));
  EXPECT_TRUE(contents().data("image/png").isEmpty());
  EXPECT_EQ(pasted("image/png").size(), 10 * 1024 * 1024);

  const auto large = makeFile("large.png", 60 * 1024 * 1024);
  sync->copyReceivedFiles({large});
  EXPECT_EQ(pastedFiles(), std::vector<std::filesystem::path>{large});
  EXPECT_FALSE(contents().hasFormat("image/png"));

  // Ten bytes are far below any size that matters here, so it is the number of files that rules
  // the picture out.
  const auto second = makeFile("second.jpg", 10);
  sync->copyReceivedFiles({small, second});
  EXPECT_EQ(pastedFiles(), (std::vector<std::filesystem::path>{small, second}));
  EXPECT_FALSE(contents().hasFormat("image/png"));
  EXPECT_FALSE(contents().hasFormat("image/jpeg"));

  const auto count = clipboard.changeCount();
  // An empty list leaves the clipboard untouched and does not clear it.
  sync->copyReceivedFiles({});
  EXPECT_EQ(clipboard.changeCount(), count);
  EXPECT_FALSE(MacClipboardSync::imageTypeForPaste(makeFile("notes.txt")));
}

TEST_F(ClipboardReceive, TheHooksServeMineForTenMinutesAndNothingAfterAnAppliedItem) {
  // A store of its own, separate from the settings that the fixture changes through core. The
  // hooks ask it on every call: after setSettings the same hooks object answers differently.
  auto store = std::make_shared<SettingsStore>(std::make_shared<UserDefaults>(root() / "settings.json"), "Test Laptop");
  auto hooks = sync->hooks(store);
  EXPECT_FALSE(hooks.isSharing(*phone)) << "reads the stored settings, where sync is off";
  auto on = store->settings();
  on.clipboardSync = true;
  store->setSettings(on);
  EXPECT_TRUE(hooks.isSharing(*phone));
  auto refusing = *phone;
  refusing.clipboardAllowed = false;
  EXPECT_FALSE(hooks.isSharing(refusing));

  const auto file = makeFile("shared.txt");
  // The copied file becomes an item of ours once the sync notices it in the second that follows.
  // The file is its part f0.
  copyFiles({file});
  main.advance(1s);
  const auto mine = sync->mine();
  ASSERT_TRUE(mine);
  // No reply and a reply of nothing both come out as nullopt here and in lazyRep below, so it
  // takes the checks that expect a value to show that the hooks answer.
  const auto current = [&] {
    return ask<std::optional<ClipboardItem>>([&](auto reply) { hooks.current(*phone, reply); }).value_or(std::nullopt);
  };
  const auto lazyRep = [&](const std::string& item, const std::string& rep) {
    return ask<std::optional<LazyRepSource>>([&](auto reply) { hooks.lazyRep(item, rep, *phone, reply); })
        .value_or(std::nullopt);
  };
  EXPECT_EQ(current(), mine);
  // Together with the single second further down this tests the edge: at 599 seconds the file is
  // still served, at 600, ten minutes, no longer.
  main.advance(599s);
  EXPECT_EQ(lazyRep(mine->id, "f0"), LazyRepSource::file(file));
  // Both ids have to match: an unknown part of the right item gets nothing, and neither does a
  // known part id under another item.
  EXPECT_FALSE(lazyRep(mine->id, "f9"));
  EXPECT_FALSE(lazyRep("another", "f0"));
  EXPECT_EQ(current(), mine);
  main.advance(1s);
  EXPECT_FALSE(lazyRep(mine->id, "f0"));
  EXPECT_FALSE(current()) << "its parts are no longer served";

  copyText("plain text");
  main.advance(1s);
  // Well past the 600 seconds that ended the file's item.
  main.advance(700s);
  EXPECT_TRUE(current()) << "without parts on demand it has no age limit";

  const auto pushed = ask<ClipboardApplyResult>([&](auto reply) {
    hooks.receive(peerItem(*phone, wall + 10, {ClipRep::makeText("from phone")}), *phone, reply);
  });
  EXPECT_EQ(pushed, ClipboardApplyResult::applied);
  EXPECT_EQ(clipboardText(), "from phone");
  // The clipboard now holds the phone's item, so there is no copy of ours left to offer.
  EXPECT_FALSE(current());

  // The hooks may outlive the sync. They then answer that nothing is syncing, or give nothing, and
  // do not leave the request open.
  sync.reset();
  EXPECT_EQ(ask<ClipboardApplyResult>([&](auto reply) {
              hooks.receive(peerItem(*phone, wall + 20, {ClipRep::makeText("late")}), *phone, reply);
            }),
            ClipboardApplyResult::notSyncing);
  EXPECT_FALSE(current());
}

// At quit the main executor waits for the receiver to stop, and the receiver for the requests
// in flight: a request that the receiver gives up is answered at once, without the main
// executor turning.
TEST_F(ClipboardReceive, TheHooksAnswerARequestThatIsGivenUpWithoutTheMainExecutor) {
  auto hooks = sync->hooks(std::make_shared<SettingsStore>(std::make_shared<UserDefaults>(root() / "settings.json"),
                                                           "Test Laptop"));
  // The replies are held here directly, as nothing in this test turns the main executor: whatever
  // the hooks passed on to it has not run when the requests are cancelled.
  auto received = std::make_shared<ReplyState<ClipboardApplyResult>>();
  hooks.receive(peerItem(*phone, wall + 10, {ClipRep::makeText("from phone")}), *phone, Reply(received));
  auto current = std::make_shared<ReplyState<std::optional<ClipboardItem>>>();
  hooks.current(*phone, Reply(current));
  auto lazy = std::make_shared<ReplyState<std::optional<LazyRepSource>>>();
  hooks.lazyRep("item", "f0", *phone, Reply(lazy));
  // The three replies carry different types; through their common base one loop can cancel them
  // all.
  const std::vector<std::pair<const char*, ReplySignal*>> requests = {
      {"a push", received.get()}, {"the current item", current.get()}, {"a part on demand", lazy.get()}};
  for (const auto& [what, request] : requests) {
    SCOPED_TRACE(what);
    request->cancel();
    EXPECT_TRUE(request->answered().isFired());
  }
  EXPECT_EQ(received->take(), ClipboardApplyResult::notSyncing);
  // The outer optional says that there was an answer, the inner one that it holds nothing. A plain
  // nullopt would stand for a request that was not answered.
  EXPECT_EQ(current->take(), std::make_optional(std::optional<ClipboardItem>()));
  EXPECT_EQ(lazy->take(), std::make_optional(std::optional<LazyRepSource>()));
}

}  // namespace
}  // namespace velto
