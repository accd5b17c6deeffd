// Watching the clipboard and turning a copy into representations.

#include "SyncFixture.hpp"

#include <QBuffer>
#include <QImage>

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::SyncFixture;

// Many of these tests ask for a snapshot directly, which needs neither start() nor the clock and
// shows how formats become representations. The others start the watcher and step the clock
// through tick, settling and push to show when a copy is taken or dropped.
class ClipboardCapture : public SyncFixture {
 protected:
  // Gives one line per representation, with absent fields left out: a lazy PNG file of 7 bytes in
  // second place reads "file f1 lazy image/png 7". Text and HTML content is not included, so those
  // lines are just "text" and "html". No snapshot gives an empty list.
  std::vector<std::string> describe(const std::optional<MacClipboardSync::Snapshot>& snapshot) {
    std::vector<std::string> out;
    if (!snapshot) return out;
    for (const auto& rep : snapshot->reps) {
      std::string line(rawValue(rep.type));
      if (rep.rep) line += " " + *rep.rep;
      if (rep.isLazy()) line += " lazy";
      if (rep.mime) line += " " + *rep.mime;
      if (rep.size) line += " " + std::to_string(*rep.size);
      if (rep.url) line += " " + *rep.url;
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> snapshotOf(std::unique_ptr<QMimeData> mime) {
    clipboard.simulateCopy(std::move(mime));
    return describe(sync->snapshot());
  }
  static std::unique_ptr<QMimeData> with(std::initializer_list<std::pair<QString, QByteArray>> formats) {
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats) mime->setData(format, bytes);
    return mime;
  }
};

// The number in a rep id is the file's index in the copied list, counted before anything is
// skipped: with the folder first, one.txt is f1 and there is no f0. The same id is the key into
// snapshot->lazy, so both have to agree.
TEST_F(ClipboardCapture, FilesAreNumberedByTheirPlaceAndFoldersAreSkipped) {
  const auto one = makeFile("one.txt", 5);
  const auto two = makeFile("two.png", 7);
  const auto folder = root() / "files" / "folder";
  std::filesystem::create_directories(folder);

  copyFiles({one, two, folder});
  auto snapshot = sync->snapshot();
  EXPECT_EQ(describe(snapshot), (std::vector<std::string>{"file f0 lazy text/plain 5", "file f1 lazy image/png 7"}));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->lazy.at("f1"), LazyRepSource::file(two));
  EXPECT_EQ(snapshot->reps[1].name, "two.png");

  copyFiles({folder, one});
  EXPECT_EQ(describe(sync->snapshot()), (std::vector<std::string>{"file f1 lazy text/plain 5"}));
  // A copy of files none of which can be read is not synced, and text is not looked at.
  copyFiles({folder, root() / "gone.txt"});
  EXPECT_FALSE(sync->snapshot());
}

// An image takes the place of text copied with it, so "caption" is dropped. At exactly 10485760
// bytes it is inline and has no rep id; one byte more makes it lazy under i0, with the bytes kept
// in the snapshot for a later request.
TEST_F(ClipboardCapture, ImagesUpToTheLimitTravelInlineLargerOnesOnDemand) {
  const QByteArray atLimit(static_cast<qsizetype>(Velto::eagerImageLimit), 'p');
  EXPECT_EQ(snapshotOf(with({{"image/png", atLimit}, {"text/plain", "caption"}})),
            (std::vector<std::string>{"image image/png 10485760"}));
  const QByteArray over = atLimit + "p";
  clipboard.simulateCopy(with({{"image/png", over}}));
  auto snapshot = sync->snapshot();
  EXPECT_EQ(describe(snapshot), (std::vector<std::string>{"image i0 lazy image/png 10485761"}));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(std::get<Bytes>(snapshot->lazy.at("i0").content).size(), static_cast<std::size_t>(over.size()));
  // These ten bytes are no real JPEG, so this also shows that JPEG data is passed on without being
  // decoded.
  EXPECT_EQ(snapshotOf(with({{"image/jpeg", "jpeg bytes"}})), (std::vector<std::string>{"image image/jpeg 10"}));

  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray tiff;
  QBuffer buffer(&tiff);
  buffer.open(QIODevice::WriteOnly);
  // Writing TIFF depends on an optional Qt image plugin; where save() fails, the conversion to PNG
  // is not checked.
  if (picture.save(&buffer, "TIFF")) {
    const auto tiffSnapshot = snapshotOf(with({{"image/tiff", tiff}}));
    ASSERT_EQ(tiffSnapshot.size(), 1u);
    EXPECT_TRUE(tiffSnapshot[0].starts_with("image image/png")) << tiffSnapshot[0];
  }
  // Undecodable TIFF: the text is taken instead.
  EXPECT_EQ(snapshotOf(with({{"image/tiff", "not a tiff"}, {"text/plain", "words"}})),
            (std::vector<std::string>{"text"}));
}

// The limits act differently: HTML over its limit is dropped alone and the text still goes, while
// text over its limit stops the whole copy. Links pass only with http or https, whatever the case
// of the scheme, and empty text yields no representation.
TEST_F(ClipboardCapture, TextHTMLAndLinksFollowTheirLimitsAndSchemes) {
  const std::string limit(static_cast<std::size_t>(Velto::maxClipboardText), 'a');
  struct Case {
    std::unique_ptr<QMimeData> mime;
    std::vector<std::string> expected;
  };
  // Filled with push_back because the cases own their QMimeData through unique_ptr, and an
  // initializer list could only copy them.
  std::vector<Case> cases;
  cases.push_back({with({{"text/plain", QByteArray::fromStdString(limit)}}), {"text"}});
  cases.push_back({with({{"text/plain", "t"}, {"text/html", QByteArray::fromStdString(limit)}}), {"text", "html"}});
  cases.push_back({with({{"text/plain", "t"}, {"text/html", QByteArray::fromStdString(limit + "b")}}), {"text"}});
  // (QMimeData normalises a URI list it holds; a browser's text/x-moz-url stays as written.)
  cases.push_back({with({{"text/plain", "see"}, {"text/x-moz-url", ClipboardPayload::mozURL("HTTPS://Example.com/a")}}),
                   {"text", "url HTTPS://Example.com/a"}});
  cases.push_back({with({{"text/plain", "see"}, {"text/uri-list", "https://example.com/b\r\n"}}),
                   {"text", "url https://example.com/b"}});
  cases.push_back({with({{"text/plain", "mail"}, {"text/uri-list", "mailto:a@example.com\r\n"}}), {"text"}});
  cases.push_back({with({{"text/plain", "ftp"}, {"text/uri-list", "ftp://example.com/\r\n"}}), {"text"}});
  cases.push_back({with({{"text/plain", ""}, {"text/uri-list", "http://example.com/\r\n"}}), {"url http://example.com/"}});
  cases.push_back({with({{"text/plain", ""}}), {}});
  for (auto& [mime, expected] : cases) {
    // Read before the move below, which leaves mime null; the text is needed for the failure
    // message.
    const auto formats = mime->formats().join(",").toStdString();
    EXPECT_EQ(snapshotOf(std::move(mime)), expected) << formats;
  }
  EXPECT_TRUE(notices.empty());

  // One byte more stops the whole copy, link and all; the notice shows once per run.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(snapshotOf(with({{"text/plain", QByteArray::fromStdString(limit + "b")},
                               {"text/uri-list", "https://example.com/\r\n"}})),
              std::vector<std::string>{});
  EXPECT_EQ(notices, std::vector<std::string>{MacClipboardSync::textTooBigNotice});
}

// One marker format beside the text is enough to drop the whole copy. The locked screen is checked
// when the snapshot is taken, so the same text passes again once the session is unlocked.
TEST_F(ClipboardCapture, MarkedCopiesAndALockedScreenAreNeverSynced) {
  for (const auto& marker : MacClipboardSync::neverSync()) {
    EXPECT_EQ(snapshotOf(with({{"text/plain", "secret"}, {marker, "secret"}})), std::vector<std::string>{})
        << marker.toStdString();
  }
  EXPECT_TRUE(MacClipboardSync::neverSync().contains("x-kde-passwordManagerHint"));
  session.setScreenLocked(true);
  EXPECT_EQ(snapshotOf(with({{"text/plain", "hello"}})), std::vector<std::string>{});
  session.setScreenLocked(false);
  EXPECT_EQ(snapshotOf(with({{"text/plain", "hello"}})), std::vector<std::string>{"text"});
}

// The tick at 0.5 s starts settling that ends at 0.8 s, but "second" arrives at 0.6 s. The capture
// compares the change count before reading, so it neither sends "first" nor reads "second" too
// early; "second" gets a settling time of its own.
TEST_F(ClipboardCapture, OnlyTheLastOfQuickCopiesIsCaptured) {
  core.addDevice("Phone");
  start();
  main.advance(400ms);
  copyText("first");
  main.advance(100ms);  // the tick at 0.5 s sees it and starts settling
  main.advance(100ms);
  copyText("second");  // the first one's settle time ends with the count moved on
  main.advance(2s);
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"second"});
}

// Secure input is checked both when a change is noticed and when it has settled. A copy noticed
// while it is on counts as handled, so turning it off later does not bring the password back as a
// new change.
TEST_F(ClipboardCapture, ACopyMadeWhileSecureInputIsOnIsNeverSynced) {
  core.addDevice("Phone");
  start();
  secureInput.active = true;
  copyText("password");
  main.advance(1s);
  EXPECT_TRUE(sync->secureInputActive().get());
  secureInput.active = false;
  main.advance(2s);
  EXPECT_FALSE(sync->secureInputActive().get());
  EXPECT_TRUE(pushedTexts().empty());

  // Secure input coming on while the change settles drops it too.
  copyText("typed");
  // Long enough for a tick to notice "typed" but not for the 0.3 s of settling to end, so secure
  // input comes on between the two checks.
  main.advance(500ms);
  secureInput.active = true;
  main.advance(2s);
  EXPECT_TRUE(pushedTexts().empty());
}

// Writing received files changes the clipboard like any copy, and without recognising its own
// writes the app would send them back to the devices. The copy that follows shows that only the
// write itself is skipped.
TEST_F(ClipboardCapture, OwnWritesAreNotSentBack) {
  core.addDevice("Phone");
  start();
  sync->copyReceivedFiles({makeFile("received.txt")});
  main.advance(2s);
  EXPECT_TRUE(core.peers.pushes.empty());
  copyText("mine");
  main.advance(2s);
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"mine"});
}

// A clipboard that sees other programs' copies only while one of our windows has the focus
// (Qt's own on Wayland, where the compositor offers no data-control) is watched all the same,
// and the notice line says why copies go unseen once sync is on; once in a run.
TEST_F(ClipboardCapture, AClipboardThatCannotSeeEveryCopyIsToldOnTheNoticeLine) {
  clipboard.limit = "sees the clipboard only while one of our windows has the focus";
  core.update([](ReceiveSettings& settings) { settings.clipboardSync = false; });
  core.addDevice("Phone");
  start();
  EXPECT_TRUE(notices.empty()) << "told while sync is off";
  core.update([](ReceiveSettings& settings) { settings.clipboardSync = true; });
  EXPECT_EQ(notices, std::vector<std::string>{MacClipboardSync::refusedNotice});
  copyText("seen while our window has the focus");
  main.advance(2s);
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"seen while our window has the focus"});
  // Pausing and resuming starts the watcher again, which must not repeat the notice.
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = true; });
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = false; });
  EXPECT_EQ(notices.size(), 1u);
}

// The tick at 0.5 s finds 61 s without input and puts the next one at 3.5 s. The copy is therefore
// unseen at 3.0 s, and has settled and gone out by 3.8 s.
TEST_F(ClipboardCapture, AfterAMinuteWithoutInputTheTimerSlowsDown) {
  core.addDevice("Phone");
  start();
  idle.idle = 61s;
  main.advance(500ms);
  EXPECT_TRUE(sync->isSlow());
  copyText("while idle");
  main.advance(2500ms);
  EXPECT_TRUE(pushedTexts().empty()) << "seen only at the next 3 s tick";
  main.advance(1s);
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"while idle"});
  idle.idle = 1s;
  // The return to the fast rate is also decided on a tick, so up to 3 s can pass after input
  // resumes.
  main.advance(3s);
  EXPECT_FALSE(sync->isSlow());
  // Exactly 60 s is not yet idle.
  idle.idle = 60s;
  main.advance(1s);
  EXPECT_FALSE(sync->isSlow());
}

// Where the clipboard reports its changes, a copy settles from the report on, idle or not, and
// nothing is timed while nothing changes.
TEST_F(ClipboardCapture, AReportedChangeIsCapturedAfterSettlingAndNothingPolls) {
  clipboard.reporting = true;
  core.addDevice("Phone");
  start();
  // With no deadline on the clock there is neither a polling tick nor a pending capture, so only a
  // report can start work.
  EXPECT_FALSE(main.clock.nextDeadline()) << "a timer runs with nothing changed";
  main.advance(10s);
  copyText("reported");
  // Pins the settling time to exactly 300 ms from the report: nothing at 299 ms, sent one
  // millisecond later.
  main.advance(299ms);
  EXPECT_TRUE(pushedTexts().empty()) << "captured before it settled";
  main.advance(1ms);
  EXPECT_EQ(pushedTexts(), std::vector<std::string>{"reported"});
  EXPECT_FALSE(main.clock.nextDeadline());

  // Idle time affects only the polling rate, so a reported copy settles in the usual 300 ms and
  // the slow state is not entered.
  idle.idle = 61s;
  copyText("while idle");
  main.advance(300ms);
  EXPECT_FALSE(sync->isSlow());
  EXPECT_EQ(pushedTexts(), (std::vector<std::string>{"reported", "while idle"}));
  // Our own writes are not reported back; a copy while asleep is not synced.
  sync->copyReceivedFiles({makeFile("received.txt")});
  session.setAsleep(true);
  copyText("while asleep");
  main.advance(2s);
  EXPECT_EQ(pushedTexts().size(), 2u);
  EXPECT_FALSE(main.clock.nextDeadline());
}

// Going to sleep cancels the capture that is settling, and waking takes the clipboard's present
// state as already seen. Neither the copy from before sleep nor the one made during it is sent
// afterwards; the second read is the pull on waking.
TEST_F(ClipboardCapture, SleepStopsWatchingAndWakingPullsWithANewBaseline) {
  auto& phone = core.addDevice("Phone");
  start();
  EXPECT_TRUE(sync->isWatching());
  EXPECT_EQ(core.peers.reads.size(), 1u);
  copyText("before sleep");
  main.advance(500ms);  // seen; settling
  session.setAsleep(true);
  EXPECT_FALSE(sync->isWatching());
  main.advance(2s);
  EXPECT_TRUE(pushedTexts().empty()) << "the pending capture was cancelled";
  copyText("while asleep");
  main.advance(5s);
  session.setAsleep(false);
  main.advance(2s);
  EXPECT_TRUE(sync->isWatching());
  EXPECT_TRUE(pushedTexts().empty());
  EXPECT_EQ(core.peers.reads.size(), 2u);
  EXPECT_EQ(core.peers.reads.back().first, phone.id);
}

// Both cases stop the watching, but they treat the current item differently: denied read access
// leaves mine() in place, while pausing clears it.
TEST_F(ClipboardCapture, TurningSyncOffForgetsMineButDeniedReadsKeepIt) {
  core.addDevice("Phone");
  start();
  copyText("shared");
  main.advance(2s);
  ASSERT_TRUE(sync->mine());
  pasteAccess.value = PasteAccess::Behaviour::alwaysDeny;
  // The changed paste access is picked up by refresh(), so it has to be called after each change
  // of the value.
  sync->refresh();
  EXPECT_TRUE(sync->readDenied().get());
  EXPECT_FALSE(sync->isWatching());
  EXPECT_TRUE(sync->mine());
  pasteAccess.value = PasteAccess::Behaviour::alwaysAllow;
  sync->refresh();
  EXPECT_TRUE(sync->isWatching());
  core.update([](ReceiveSettings& settings) { settings.clipboardPaused = true; });
  EXPECT_FALSE(sync->isWatching());
  EXPECT_FALSE(sync->mine());
}

}  // namespace
}  // namespace velto
