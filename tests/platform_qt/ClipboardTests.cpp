/*
 * Checks both directions of the Qt clipboard. ClipboardPayload turns text, links, images and files
 * into MIME formats, PlatformClipboard puts them on the clipboard and counts its changes, and
 * ClipboardReader takes apart what programs offer. LazyClipboardMime lists formats whose bytes are
 * fetched only on request, so its tests use scripted fetches that count their calls.
 * WaylandWriteAnswer is fed sequences of events and asked whether a write took. The
 * PlatformClipboard tests work on the application's one clipboard, so they need a QGuiApplication.
 */
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include "platform/qt/ClipboardPayload.hpp"
#include "platform/qt/ClipboardReader.hpp"
#include "platform/qt/LazyClipboardMime.hpp"
#include "platform/qt/PlatformClipboard.hpp"
#include "platform/qt/WaylandWriteAnswer.hpp"

namespace velto {
namespace {

// Empty when Qt has no plugin that writes the format, which the TIFF test relies on to tell a
// missing plugin from a failed conversion.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The sides differ, so a size check also notices swapped dimensions.
QImage sample() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

// Sets raw bytes under each format name, without helpers such as setText, so a test decides
// exactly what the reader meets.
std::unique_ptr<QMimeData> mimeWith(std::initializer_list<std::pair<const char*, QByteArray>> formats) {
  auto mime = std::make_unique<QMimeData>();
  for (const auto& [format, bytes] : formats) mime->setData(format, bytes);
  return mime;
}

TEST(PlatformClipboard, CountsEveryChangeAndMarksOnlyItsOwnWrites) {
  PlatformClipboard clipboard;
  const int start = clipboard.changeCount();
  EXPECT_EQ(clipboard.ownWriteChangeCount(), std::nullopt);

  // Another writer of the clipboard (in-process under offscreen).
  auto foreign = std::make_unique<QMimeData>();
  foreign->setText("theirs");
  // The clipboard takes ownership of the data, hence the release.
  QGuiApplication::clipboard()->setMimeData(foreign.release());
  EXPECT_GT(clipboard.changeCount(), start);
  EXPECT_FALSE(clipboard.holdsOwnWrite());

  // The returned count belongs to this write: as long as changeCount() still equals it, the
  // clipboard holds our contents.
  const int own = clipboard.write(ClipboardPayload{.text = "ours"}.toMimeData());
  EXPECT_EQ(own, clipboard.changeCount());
  EXPECT_EQ(clipboard.ownWriteChangeCount(), own);
  EXPECT_TRUE(clipboard.holdsOwnWrite());
  EXPECT_EQ(clipboard.contents()->text(), "ours");

  QGuiApplication::clipboard()->setText("theirs again");
  EXPECT_GT(clipboard.changeCount(), own);
  EXPECT_FALSE(clipboard.holdsOwnWrite());
}

// Qt's Wayland clipboard tells of a write of ours only through the changes it reports: told
// back to us, it took; cancelled, it did not, unless a newer selection came with the cancel.
// The compositor tells only the focused program, so a write waits for its word no longer than
// its limit: by then nothing said means taken, and a word after it changes nothing.
TEST(WaylandWriteAnswer, AWriteTookUnlessItWasCancelledWithNothingNewerAfterAndIsAnsweredByItsLimit) {
  enum Event { toldBack, cancelled, newer, batchEnded, limit };
  const struct {
    const char* what;
    std::vector<Event> events;
    // Empty while the answer is still open.
    std::optional<bool> took;
  } cases[] = {
      {"told back", {toldBack}, true},
      {"told back, then replaced", {toldBack, cancelled, newer, batchEnded}, true},
      {"replaced by another program's copy", {cancelled, newer, batchEnded}, true},
      {"cancelled", {cancelled, batchEnded}, false},
      {"a newer copy after the cancel's batch is too late to count", {cancelled, batchEnded, newer}, false},
      {"no word yet", {}, std::nullopt},
      {"cancelled, the rest of its events not yet handled", {cancelled}, std::nullopt},
      // The focus left before the compositor's word, or the compositor ignored the write.
      {"nothing told by the limit", {limit}, true},
      {"cancelled at the limit, the rest of its events not yet handled", {cancelled, limit}, false},
      {"replaced at the limit, the rest of its events not yet handled", {cancelled, newer, limit}, true},
      {"a cancel after the limit comes too late", {limit, cancelled, batchEnded}, true},
      {"the limit after a cancel changes nothing", {cancelled, batchEnded, limit, newer}, false},
      {"the limit after the echo changes nothing", {toldBack, limit, cancelled, batchEnded}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaylandWriteAnswer answer;
    for (const Event event : c.events) {
      switch (event) {
        case toldBack: answer.changed(true); break;
        // Both arrive as a change that is not ours, and only their order tells them apart: the
        // first means cancelled, a second before the batch ends means a newer selection. So
        // cancelled, newer, batchEnded gives true, while cancelled, batchEnded gives false.
        case cancelled:
        case newer: answer.changed(false); break;
        case batchEnded: answer.batchEnded(); break;
        case limit: answer.limitReached(); break;
      }
    }
    // Asked after the last event, so the cases with events past the decision also show that it
    // does not flip: limit, cancelled, batchEnded stays true.
    EXPECT_EQ(answer.took(), c.took);
  }
}

TEST(ClipboardPayload, WritesWhatEditorsBrowsersAndFileManagersRead) {
  // The space in the first name shows that paths are percent-encoded, as a%20b.txt.
  const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/c.png")};
  struct Case {
    const char* name;
    ClipboardPayload payload;
    std::map<QString, QByteArray> expected;
  };
  // The two file formats differ in their details: the URI list ends each line with CR LF, while
  // GNOME's starts with the word copy, separates with LF and has no newline at the end.
  const Case cases[] = {
      {"text and HTML", {.text = "héllo", .html = "<b>héllo</b>"},
       {{"text/plain", "h\xc3\xa9llo"}, {"text/html", "<b>h\xc3\xa9llo</b>"}}},
      {"link", {.text = "see https://example.org", .link = "https://example.org/a?b"},
       {{"text/plain", "see https://example.org"},
        {"text/uri-list", "https://example.org/a?b\r\n"},
        {"text/x-moz-url", ClipboardPayload::mozURL("https://example.org/a?b")}}},
      {"image without a type is PNG", {.image = ClipboardImage{"PNGBYTES", ""}}, {{"image/png", "PNGBYTES"}}},
      {"JPEG image", {.image = ClipboardImage{"JPEGBYTES", "image/jpeg"}}, {{"image/jpeg", "JPEGBYTES"}}},
      {"files take the URI list from a link",
       {.link = "https://example.org", .files = files},
       {{"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.png\r\n"},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c.png"},
        {"text/x-moz-url", ClipboardPayload::mozURL("https://example.org")}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto mime = test.payload.toMimeData();
    // Catches a format that is offered but not expected; the loop below catches missing or
    // different bytes.
    EXPECT_EQ(mime->formats().size(), static_cast<qsizetype>(test.expected.size()));
    for (const auto& [format, bytes] : test.expected) EXPECT_EQ(mime->data(format), bytes) << format.toStdString();
  }
}

TEST(ClipboardReader, ReadsFilesTextAndLinksAsProgramsOfferThem) {
  const auto png = encoded(sample(), "PNG");
  // Files: URI list in order without other URLs, else GNOME's list.
  auto list = mimeWith({{"text/uri-list", "# comment\r\nfile:///tmp/one\r\nhttps://example.org\r\nfile:///tmp/t%C3%BCo\r\n"}});
  // The same list answers both questions: the comment and the web address are skipped for files,
  // and the web address is the link. The escape %C3%BC is decoded to ü.
  EXPECT_EQ(ClipboardReader::files(*list), (QList<QUrl>{QUrl::fromLocalFile("/tmp/one"), QUrl::fromLocalFile("/tmp/tüo")}));
  EXPECT_EQ(ClipboardReader::link(*list), "https://example.org");
  // The first line is the action, here cut, and must not be taken for a file.
  auto gnome = mimeWith({{"x-special/gnome-copied-files", "cut\nfile:///tmp/moved"}});
  EXPECT_EQ(ClipboardReader::files(*gnome), QList<QUrl>{QUrl::fromLocalFile("/tmp/moved")});
  // A path in plain text is text, not a file.
  EXPECT_TRUE(ClipboardReader::files(*mimeWith({{"text/plain", "/tmp/one"}})).isEmpty());

  // Links: a browser's text/x-moz-url in UTF-16 (link, then title) or UTF-8.
  EXPECT_EQ(ClipboardReader::link(*mimeWith({{"text/x-moz-url", ClipboardPayload::mozURL("https://a.example/\nTitle")}})),
            "https://a.example/");
  // Plain bytes here, not UTF-16, so the reader has to tell the two encodings apart. The link ends
  // at the line break before the title.
  EXPECT_EQ(ClipboardReader::link(*mimeWith({{"text/x-moz-url", "ftp://b.example/\nTitle"}})), "ftp://b.example/");
  EXPECT_EQ(ClipboardReader::link(*mimeWith({{"text/uri-list", "file:///tmp/only\r\n"}})), std::nullopt);

  // Text: present also when empty; absent when not offered.
  EXPECT_EQ(ClipboardReader::text(*mimeWith({{"text/plain", ""}})), QString(""));
  EXPECT_EQ(ClipboardReader::text(*mimeWith({{"image/png", png}})), std::nullopt);
  EXPECT_EQ(ClipboardReader::html(*mimeWith({{"text/html", "<i>x</i>"}})), "<i>x</i>");
}

TEST(ClipboardReader, PrefersPNGThenJPEGAndConvertsTIFF) {
  const auto png = encoded(sample(), "PNG");
  const auto jpeg = encoded(sample(), "JPEG");
  const auto tiff = encoded(sample(), "TIFF");
  ASSERT_FALSE(tiff.isEmpty()) << "the TIFF image plugin (qt6-image-formats-plugins) is missing";

  // JPEG is offered first and PNG still wins, so the choice does not follow the order of the
  // offer.
  auto both = mimeWith({{"image/jpeg", jpeg}, {"image/png", png}});
  EXPECT_EQ(ClipboardReader::image(*both)->mime, "image/png");
  // The offered bytes are passed on as they are, not encoded anew.
  EXPECT_EQ(ClipboardReader::image(*both)->bytes, png);
  EXPECT_EQ(ClipboardReader::image(*mimeWith({{"image/jpeg", jpeg}}))->mime, "image/jpeg");

  auto converted = ClipboardReader::image(*mimeWith({{"image/tiff", tiff}}));
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->mime, "image/png");
  // Decoded explicitly as PNG, so TIFF bytes under a PNG label would fail here.
  EXPECT_EQ(QImage::fromData(converted->bytes, "PNG").size(), QSize(4, 3));

  // HEIC cannot be decoded here: no image, so the copy's text is used instead.
  EXPECT_EQ(ClipboardReader::image(*mimeWith({{"image/heic", "not decodable"}, {"text/plain", "x"}})), std::nullopt);
  EXPECT_EQ(ClipboardReader::picture(*mimeWith({{"image/jpeg", jpeg}}))->size(), QSize(4, 3));
  EXPECT_EQ(ClipboardReader::picture(*mimeWith({{"text/plain", "x"}})), std::nullopt);
}

// A fetch that counts its calls, notes its thread and answers from a script.
struct ScriptedFetch {
  // Atomic because the fetch runs on another thread while the test reads them.
  std::atomic<int> calls{0};
  std::atomic<bool> onCallerThread{false};
  // Set where the struct is built, which is the test's own thread.
  std::thread::id caller = std::this_thread::get_id();
  std::deque<std::optional<QByteArray>> answers;

  LazyClipboardMime::Part::Fetch fetch() {
    // Holds a pointer to this struct, which must therefore outlive every fetch that may still run.
    return [this]() -> std::optional<QByteArray> {
      ++calls;
      if (std::this_thread::get_id() == caller) onCallerThread = true;
      // A script that has run out counts as a failed fetch, so a struct without answers fails each
      // time.
      if (answers.empty()) return std::nullopt;
      auto answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};

// What a request gets once the fetches that an earlier request started have ended: a request
// itself never waits for them.
QByteArray whenFetched(const LazyClipboardMime& mime, const QString& format) {
  if (QByteArray data = mime.data(format); !data.isEmpty()) return data;
  // The limit lets a fetch that never ends fail the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mime.isPending(format) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Empty if the fetch failed or is still running at the limit.
  return mime.data(format);
}

TEST(LazyClipboardMime, FetchesOnceOffTheCallingThreadAndRetriesAfterAFailure) {
  ScriptedFetch image;
  image.answers = {std::nullopt, QByteArray("IMAGE")};
  LazyClipboardMime mime(ClipboardPayload{.text = "caption"});
  mime.promise("image/png", std::make_shared<LazyClipboardMime::Part>(image.fetch()));

  // Listing the formats fetches nothing.
  EXPECT_TRUE(mime.formats().contains("image/png"));
  EXPECT_TRUE(mime.formats().contains("text/plain"));
  EXPECT_TRUE(mime.hasFormat("image/png"));
  EXPECT_EQ(image.calls, 0);

  // A request never waits: it starts the fetch and gets nothing yet.
  EXPECT_TRUE(mime.data("image/png").isEmpty());
  EXPECT_TRUE(whenFetched(mime, "image/png").isEmpty());  // the first fetch fails: nothing
  // Still one call: the request that meets the failure reports it and starts no new fetch. The
  // next request does, and gets the second answer.
  EXPECT_EQ(image.calls, 1);
  // A part whose fetch failed still counts as pending, since it can be fetched again.
  EXPECT_TRUE(mime.hasPendingPromises());
  EXPECT_EQ(whenFetched(mime, "image/png"), "IMAGE");  // the next request fetches again
  EXPECT_EQ(mime.data("image/png"), "IMAGE");  // and later ones are served from the result
  EXPECT_EQ(image.calls, 2);
  EXPECT_FALSE(image.onCallerThread);
  EXPECT_FALSE(mime.hasPendingPromises());
  EXPECT_EQ(mime.text(), "caption");
}

TEST(LazyClipboardMime, FilesAreFetchedTogetherAndServeBothFileFormats) {
  ScriptedFetch first, second;
  // The answers are paths of local files, from which the formats build their file URLs.
  first.answers = {QByteArray("/cache/item/a b.txt")};
  second.answers = {std::nullopt, QByteArray("/cache/item/c.pdf")};
  LazyClipboardMime mime;
  mime.promiseFiles({std::make_shared<LazyClipboardMime::Part>(first.fetch()),
                     std::make_shared<LazyClipboardMime::Part>(second.fetch())});

  // One file fails: the list holds the other; the failed one is fetched again next time.
  EXPECT_EQ(whenFetched(mime, "text/uri-list"), "file:///cache/item/a%20b.txt\r\n");
  // Both formats are built from the same parts, so asking for the other one fetches only the part
  // that failed.
  EXPECT_EQ(whenFetched(mime, "x-special/gnome-copied-files"),
            "copy\nfile:///cache/item/a%20b.txt\nfile:///cache/item/c.pdf");
  // Every part is at hand by now, so a plain request is enough.
  EXPECT_EQ(mime.data("text/uri-list"), "file:///cache/item/a%20b.txt\r\nfile:///cache/item/c.pdf\r\n");
  // The first file's result was kept for both formats; the second was fetched once to fail and
  // once to succeed.
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 2);
}

TEST(LazyClipboardMime, AllFailingPartsGiveNothing) {
  ScriptedFetch failing;
  LazyClipboardMime mime;
  mime.promiseFiles({std::make_shared<LazyClipboardMime::Part>(failing.fetch())});
  // The other way to fail: the exception is thrown on the fetching thread and has to be caught
  // there, as one that escapes a thread ends the whole program.
  mime.promise("image/png", std::make_shared<LazyClipboardMime::Part>([]() -> std::optional<QByteArray> {
                 throw std::runtime_error("connection refused");
               }));
  EXPECT_TRUE(whenFetched(mime, "text/uri-list").isEmpty());
  EXPECT_TRUE(whenFetched(mime, "image/png").isEmpty());
}

TEST(LazyClipboardMime, EagerCopyKeepsWhatIsAtHandAndFetchesNothing) {
  ScriptedFetch fetched, pending;
  fetched.answers = {QByteArray("JPEG")};
  // The link brings a URI list and a text/x-moz-url; the files promised below take over the first
  // and leave the second.
  LazyClipboardMime mime(ClipboardPayload{.text = "caption", .link = "https://example.org"});
  mime.promise("image/jpeg", std::make_shared<LazyClipboardMime::Part>(fetched.fetch()));
  mime.promiseFiles({std::make_shared<LazyClipboardMime::Part>(pending.fetch())});
  // Fetched before the copy is made, so the JPEG is at hand while the file is still only promised.
  ASSERT_EQ(whenFetched(mime, "image/jpeg"), "JPEG");

  auto copy = mime.eagerCopy();
  EXPECT_EQ(copy->text(), "caption");
  EXPECT_EQ(copy->data("image/jpeg"), "JPEG");
  EXPECT_EQ(copy->data("text/x-moz-url"), ClipboardPayload::mozURL("https://example.org"));
  // The promised file list replaced the link's URI list, and it was never fetched.
  EXPECT_FALSE(copy->hasFormat("text/uri-list"));
  EXPECT_FALSE(copy->hasFormat("x-special/gnome-copied-files"));
  EXPECT_EQ(pending.calls, 0);
  // The copy took the JPEG from the kept result and did not fetch it again.
  EXPECT_EQ(fetched.calls, 1);
}

TEST(PlatformClipboard, SettlingAtQuitReplacesOnlyOurOwnPendingLazyContents) {
  PlatformClipboard clipboard;
  ScriptedFetch pending;
  auto lazy = std::make_unique<LazyClipboardMime>(ClipboardPayload{.text = "caption"});
  lazy->promise("image/png", std::make_shared<LazyClipboardMime::Part>(pending.fetch()));
  // The clipboard owns the contents from here on, so the test looks at them only through
  // contents().
  clipboard.write(std::move(lazy));

  clipboard.settleLazyContents();
  const QMimeData* settled = clipboard.contents();
  ASSERT_NE(settled, nullptr);
  // No longer a lazy object but plain data, which needs no fetch to be served.
  EXPECT_EQ(qobject_cast<const LazyClipboardMime*>(settled), nullptr);
  EXPECT_EQ(settled->text(), "caption");
  // What was never fetched is dropped from the formats, as nothing could deliver it any more.
  EXPECT_FALSE(settled->hasFormat("image/png"));
  EXPECT_EQ(pending.calls, 0);

  // Another program's contents are left alone.
  auto mine = std::make_unique<LazyClipboardMime>(ClipboardPayload{.text = "mine"});
  mine->promise("image/png", std::make_shared<LazyClipboardMime::Part>(pending.fetch()));
  clipboard.write(std::move(mine));
  QGuiApplication::clipboard()->setText("theirs");
  // Taken after the other write: a settle that wrote anything would raise the count, even if the
  // text stayed the same.
  const int count = clipboard.changeCount();
  clipboard.settleLazyContents();
  EXPECT_EQ(clipboard.changeCount(), count);
  EXPECT_EQ(clipboard.contents()->text(), "theirs");
}

}  // namespace
}  // namespace velto
