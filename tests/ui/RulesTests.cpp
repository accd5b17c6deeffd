// The views' rules on plain values: formatting, status texts, titles and details.
#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "ui/devices/DeviceCircle.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/transfers/IncomingProgressRow.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/transfers/ItemsPreview.hpp"
#include "ui/pairing/PairPromptContent.hpp"
#include "ui/pairing/PairingCodeCells.hpp"
#include "ui/transfers/ReceivingCard.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/devices/SendIndicator.hpp"

namespace velto {
namespace {

// Rounding comes before the choice of unit is final: 999'999 bytes would round to 1000 KB, so the
// text moves up to "1 MB", and 999.995 GB becomes "1 TB" in the same way.
TEST(Formatting, FileSizesUseDecimalUnitsWithFixedDecimals) {
  // Kilobytes have no decimals, megabytes up to one and gigabytes up to two, with trailing zeros
  // dropped: 12'345'678 gives "12.3 MB", but 1'000'000 gives "1 MB". Negative sizes round by
  // magnitude, so -1500 gives "-2 KB". The smallest int64 has no positive counterpart in its type,
  // so a formatter that simply negated it would overflow.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},           {999, "999 bytes"},      {1000, "1 KB"},
      {1499, "1 KB"},          {1500, "2 KB"},          {999'499, "999 KB"},     {999'999, "1 MB"},
      {1'500'000, "1.5 MB"},   {1'000'000, "1 MB"},     {12'345'678, "12.3 MB"}, {1'250'000'000, "1.25 GB"},
      {2'000'000'000, "2 GB"}, {999'995'000'000, "1 TB"}, {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
      {-1500, "-2 KB"},        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatFileSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(Formatting, FoldersInsideHomeAreShownFromTilde) {
  // Paths are compared by whole components after normalizing: /home/anabel starts with the text
  // /home/ana but lies outside it, while "./a/.." cancels out and trailing slashes do not count.
  // An empty home or "/" shortens nothing, otherwise every absolute path would begin with a tilde.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/home/ana/Téléchargements", "/home/ana", "~/Téléchargements"},
      {"/home/ana/Downloads/", "/home/ana/", "~/Downloads"},
      {"/home/ana", "/home/ana", "~"},
      {"/home/ana/./a/../Downloads", "/home/ana", "~/Downloads"},
      {"/home/anabel/Downloads", "/home/ana", "/home/anabel/Downloads"},
      {"/srv/drop", "/home/ana", "/srv/drop"},
      {"/srv/drop", "", "/srv/drop"},
      {"/Downloads", "/", "/Downloads"},
  };
  for (const auto& [folder, home, shown] : cases)
    EXPECT_EQ(formatFolder(folder, home), QString::fromUtf8(shown)) << folder << " in " << home;
}

TEST(Formatting, RelativeDatesNameTheLargestWholeUnit) {
  // The reference time is fixed and passed in, so the expected texts depend neither on the day of
  // the run nor on the machine's time zone.
  const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
  // Positive offsets lie in the past. Units are cut down, not rounded: 3599 s is 59 minutes and 59
  // seconds and stays "59 minutes ago". A year counts as 365 days and not as a calendar year: 365
  // days before 10 May 2024 is 11 May 2023, because of 29 February, and still reads "last year".
  // From days upwards a single unit has a wording of its own, such as "yesterday" or "last week".
  const std::pair<qint64, const char*> cases[] = {
      {0, "now"},
      {1, "1 second ago"},
      {59, "59 seconds ago"},
      {60, "1 minute ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hour ago"},
      {86399, "23 hours ago"},
      {86400, "yesterday"},
      {2 * 86400, "2 days ago"},
      {7 * 86400, "last week"},
      {21 * 86400, "3 weeks ago"},
      {30 * 86400, "last month"},
      {200 * 86400, "6 months ago"},
      {365 * 86400, "last year"},
      {3 * 365 * 86400, "3 years ago"},
      {-120, "in 2 minutes"},
      {-86400, "tomorrow"},
      {-8 * 86400, "next week"},
  };
  for (const auto& [secondsAgo, text] : cases) {
    // The sign is turned here, so -120 becomes a date two minutes after `now` and reads "in 2
    // minutes".
    EXPECT_EQ(formatRelativeDate(now.addSecs(-secondsAgo), now), QString::fromUtf8(text)) << secondsAgo;
  }
}

TEST(SendIndicator, StatusRingBadgeAndBusyFollowThePhase) {
  // One row for each phase or edge value. An empty `status` or `ring` means that nothing is shown,
  // which differs from an empty text or a ring at 0.
  struct Case {
    SendIndicator indicator;
    std::optional<QString> status;
    std::optional<double> ring;
    SendIndicator::Badge badge;
    bool busy;
    bool spinner;
  };
  const double nan = std::nan("");
  // The percentage is cut down, so 0.999 reads 99% and 100% is kept for a finished transfer. The
  // ring has a floor of 0.02 that the text does not share: at 0 the text says 0% while a sliver of
  // ring is drawn. Out-of-range input is tamed: 7 counts as 1, and NaN counts as 0.
  const Case cases[] = {
      {SendIndicator::idle(), std::nullopt, std::nullopt, SendIndicator::Badge::none, false, false},
      {SendIndicator::connecting(), QStringLiteral("Connecting…"), std::nullopt, SendIndicator::Badge::none, true, true},
      {SendIndicator::waiting(), QStringLiteral("Waiting to accept…"), std::nullopt, SendIndicator::Badge::none, true, true},
      {SendIndicator::sending(0), QStringLiteral("Sending 0%"), 0.02, SendIndicator::Badge::none, true, false},
      {SendIndicator::sending(0.425), QStringLiteral("Sending 42%"), 0.425, SendIndicator::Badge::none, true, false},
      {SendIndicator::sending(0.999), QStringLiteral("Sending 99%"), 0.999, SendIndicator::Badge::none, true, false},
      {SendIndicator::sending(1), QStringLiteral("Sending 100%"), 1.0, SendIndicator::Badge::none, true, false},
      {SendIndicator::sending(nan), QStringLiteral("Sending 0%"), 0.02, SendIndicator::Badge::none, true, false},
      {SendIndicator::sending(7), QStringLiteral("Sending 100%"), 1.0, SendIndicator::Badge::none, true, false},
      {SendIndicator::done(), QStringLiteral("Sent"), std::nullopt, SendIndicator::Badge::done, false, false},
      {SendIndicator::failed(QStringLiteral("Not reachable")), QStringLiteral("Not reachable"), std::nullopt,
       SendIndicator::Badge::failed, false, false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; idle has no status text, so it needs a word of its own.
    const QString label = c.indicator.statusText().value_or(QStringLiteral("idle"));
    EXPECT_EQ(c.indicator.statusText(), c.status) << label.toStdString();
    // An exact comparison of doubles: above the floor the fraction must come through unchanged.
    // The NaN row can be compared because its expected ring is 0.02; NaN never equals itself.
    EXPECT_EQ(c.indicator.ringFraction(), c.ring) << label.toStdString();
    EXPECT_EQ(c.indicator.badge(), c.badge) << label.toStdString();
    EXPECT_EQ(c.indicator.busy(), c.busy) << label.toStdString();
    EXPECT_EQ(c.indicator.showsSpinner(), c.spinner) << label.toStdString();
  }
}

// The nearby flag decides the label just while the indicator is idle. Once there is a status text
// it wins, even for a device that is not nearby.
TEST(DeviceCircle, AccessibleLabelFallsBackToReadyOrNotNearby) {
  EXPECT_EQ(DeviceCircle::accessibleLabel(QStringLiteral("Pixel"), false, SendIndicator::idle()), QStringLiteral("Pixel, not nearby"));
  EXPECT_EQ(DeviceCircle::accessibleLabel(QStringLiteral("Pixel"), true, SendIndicator::idle()), QStringLiteral("Pixel, ready"));
  EXPECT_EQ(DeviceCircle::accessibleLabel(QStringLiteral("Pixel"), false, SendIndicator::connecting()),
            QStringLiteral("Pixel, Connecting…"));
}

TEST(DevicePicker, SubtitlesAndClickRules) {
  // Being nearby comes before the platform. For an absent device the platform picks the text: an
  // iPhone's user is told to open the app, an Android device is reported as not nearby.
  EXPECT_EQ(DevicePicker::knownSubtitle(true, DevicePlatform::ios), QStringLiteral("Ready"));
  EXPECT_EQ(DevicePicker::knownSubtitle(false, DevicePlatform::ios), QStringLiteral("Open Velto on iPhone"));
  EXPECT_EQ(DevicePicker::knownSubtitle(false, DevicePlatform::android), QStringLiteral("Not nearby"));

  using Click = DevicePicker::Click;
  // busy, items, tap callback → action
  EXPECT_EQ(DevicePicker::clickAction(true, true, true), Click::cancel);
  // Busy is tested before anything else, so a click during a transfer cancels it even when there
  // is nothing to send and no callback.
  EXPECT_EQ(DevicePicker::clickAction(true, false, false), Click::cancel);
  // Items take precedence over the tap callback, which gets its turn when there are no items.
  EXPECT_EQ(DevicePicker::clickAction(false, true, true), Click::send);
  EXPECT_EQ(DevicePicker::clickAction(false, false, true), Click::tapWithoutItems);
  EXPECT_EQ(DevicePicker::clickAction(false, false, false), Click::nothing);

  const QList<QUrl> dropped{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl(QStringLiteral("https://example.org")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))};
  // Web links are left out and the local files keep the order in which they were dropped.
  EXPECT_EQ(DevicePicker::fileURLs(dropped), (QList<QUrl>{dropped[0], dropped[2]}));
  EXPECT_TRUE(DevicePicker::fileURLs({QUrl(QStringLiteral("https://example.org"))}).isEmpty());
}

TEST(ItemsPreview, IconTitleAndDetail) {
  using Item = ItemsPreview::Item;
  struct Case {
    std::vector<Item> items;
    const char* icon;
    const char* title;
    const char* detail;
  };
  // A single item is described by itself, several by their count and the sum of their sizes:
  // 1'000'000 + 500'000 gives "1.5 MB". When the sum is 0, as for an empty file or for texts and
  // links together, the detail falls back to the item count; a lone text or link names its kind
  // instead. The extension is matched without regard to case, so Photo.JPG is a photo.
  const Case cases[] = {
      {{}, "square.stack", "0 items", "0 items"},
      {{{OfferItemKind::text, QStringLiteral("hello"), 0}}, "text.alignleft", "hello", "Text"},
      {{{OfferItemKind::url, QStringLiteral("https://example.org"), 0}}, "link", "https://example.org", "Link"},
      {{{OfferItemKind::file, QStringLiteral("empty.txt"), 0}}, "doc", "empty.txt", "1 item"},
      {{{OfferItemKind::file, QStringLiteral("Photo.JPG"), 2'000}}, "photo", "Photo.JPG", "2 KB"},
      {{{OfferItemKind::file, QStringLiteral("clip.mov"), 1}}, "film", "clip.mov", "1 byte"},
      {{{OfferItemKind::file, QStringLiteral("Invoice.pdf"), 1}}, "doc.richtext", "Invoice.pdf", "1 byte"},
      {{{OfferItemKind::file, QStringLiteral("no-extension"), 1}}, "doc", "no-extension", "1 byte"},
      {{{OfferItemKind::file, QStringLiteral("a.bin"), 1'000'000}, {OfferItemKind::file, QStringLiteral("b.bin"), 500'000}},
       "square.stack", "2 items", "1.5 MB"},
      {{{OfferItemKind::text, QStringLiteral("a"), 0}, {OfferItemKind::url, QStringLiteral("b"), 0}}, "square.stack", "2 items", "2 items"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemsPreview::icon(c.items), QString::fromUtf8(c.icon)) << c.title;
    EXPECT_EQ(ItemsPreview::title(c.items), QString::fromUtf8(c.title)) << c.title;
    EXPECT_EQ(ItemsPreview::detail(c.items), QString::fromUtf8(c.detail)) << c.title;
  }
}

// Sets the few fields these tests need; the others keep the defaults of OfferPrompt.
OfferPrompt promptOf(std::vector<OfferItem> items) {
  OfferPrompt prompt;
  prompt.id = "p";
  prompt.sender.name = "Pixel";
  prompt.items = std::move(items);
  return prompt;
}

TEST(IncomingRequestCard, SubtitleCountsItemsAndSizesFilesOnly) {
  EXPECT_EQ(IncomingRequestCard::subtitle(promptOf({OfferItem::makeText("t", "hi")})), QStringLiteral("wants to send 1 item"));
  EXPECT_EQ(IncomingRequestCard::subtitle(promptOf({OfferItem::makeURL("u", "https://a"), OfferItem::makeText("t", "b")})),
            QStringLiteral("wants to send 2 items"));
  // A size that is missing, as opposed to a size of 0. Such a file still counts as an item but
  // adds nothing to the total, so the subtitle has 2 items and the 1.5 MB of the other file.
  OfferItem sizeless = OfferItem::makeFile("b", "b.txt", 0, "");
  sizeless.size.reset();
  EXPECT_EQ(IncomingRequestCard::subtitle(promptOf({OfferItem::makeFile("a", "a.txt", 1'500'000, ""), sizeless})),
            QStringLiteral("wants to send 2 items · 1.5 MB"));
  EXPECT_EQ(IncomingRequestCard::subtitle(promptOf({})), QStringLiteral("wants to send 0 items"));

  // Four items fit without an extra line; the line counts those beyond them, so 12 items leave 12
  // - 4 = 8.
  EXPECT_EQ(IncomingRequestCard::moreLine(4), std::nullopt);
  EXPECT_EQ(IncomingRequestCard::moreLine(5), QStringLiteral("and 1 more"));
  EXPECT_EQ(IncomingRequestCard::moreLine(12), QStringLiteral("and 8 more"));
}

TEST(IncomingRequestCard, ItemSymbolPrefersTheMimeTypeThenTheExtension) {
  // Builds the item field by field, so that the name and the MIME type can each be absent.
  auto file = [](std::optional<std::string> name, std::optional<std::string> mime) {
    OfferItem item;
    item.id = "f";
    item.kind = OfferItemKind::file;
    item.name = std::move(name);
    item.mime = std::move(mime);
    return item;
  };
  struct Case {
    OfferItem item;
    const char* symbol;
  };
  // A MIME type that is recognized beats the extension: notes.txt sent as image/png is a photo. An
  // unknown type falls back to the extension, and with neither the symbol is "doc". A PDF gets the
  // plain "doc" here, unlike in ItemsPreview, where it is "doc.richtext".
  const Case cases[] = {
      {OfferItem::makeText("t", "x"), "text.alignleft"},
      {OfferItem::makeURL("u", "https://a"), "link"},
      {file("clip.mov", std::nullopt), "film"},
      {file("notes.txt", "image/png"), "photo"},
      {file("picture.png", "application/x-no-such-type"), "photo"},
      {file("Invoice.pdf", std::nullopt), "doc"},
      {file(std::nullopt, std::nullopt), "doc"},
      {file("archive.zip", "application/zip"), "doc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IncomingRequestCard::itemSymbol(c.item), QString::fromUtf8(c.symbol)) << c.item.name.value_or("-");
  }
}

TEST(PairingCodeCells, OneCellPerCharacterAndDashesWhileEmpty) {
  // The four dashes stand for a code that has not arrived. Once there is a code its own length
  // decides: "12" gives two cells and is not padded to four.
  EXPECT_EQ(PairingCodeCells::cellsOf({}), QStringList(4, QStringLiteral("–")));
  EXPECT_EQ(PairingCodeCells::cellsOf(QStringLiteral("4821")), (QStringList{"4", "8", "2", "1"}));
  EXPECT_EQ(PairingCodeCells::cellsOf(QStringLiteral("12345")).size(), 5);
  EXPECT_EQ(PairingCodeCells::cellsOf(QStringLiteral("12")).size(), 2);
  // A character made of several code points is one cell.
  EXPECT_EQ(PairingCodeCells::cellsOf(QStringLiteral("1e\u03012")), (QStringList{"1", "e\u0301", "2"}));
  EXPECT_EQ(PairingCodeCells::accessibleLabel({}), QStringLiteral("Code not ready"));
  // Spaces between the characters let a screen reader read out single digits instead of one
  // number.
  EXPECT_EQ(PairingCodeCells::accessibleLabel(QStringLiteral("4821")), QStringLiteral("Code 4 8 2 1"));
}

TEST(PairPromptContent, EmptyNameAndUnknownPlatformHaveStandIns) {
  // The fields are filled by position, so reordering the members of PairPrompt would change what
  // this test feeds in. The name is empty and "linux" is a platform the view has no case for.
  PairPrompt prompt{"id", "peer", "", "linux", "0937", true};
  PairingView::Content content = pairingContent(prompt, true);
  EXPECT_EQ(content.peerName, QStringLiteral("this device"));
  EXPECT_EQ(content.peerPlatform, DevicePlatform::windows);
  // The code is text from end to end; as a number it would lose its leading zero.
  EXPECT_EQ(content.code, QStringLiteral("0937"));
  EXPECT_TRUE(content.replacesKnownDevice);
  EXPECT_TRUE(content.receiveWithoutAsking);
  // Content built from a prompt starts with no status and neither busy nor finished.
  EXPECT_EQ(content.status, std::nullopt);
  EXPECT_FALSE(content.busy);
  EXPECT_FALSE(content.finished);

  prompt.name = "Pixel";
  prompt.platformName = "android";
  content = pairingContent(prompt, false);
  EXPECT_EQ(content.peerName, QStringLiteral("Pixel"));
  EXPECT_EQ(content.peerPlatform, DevicePlatform::android);
}

TEST(ShortTexts, CaptionsMetaLinesAndProgress) {
  // The note after the dot is optional. With the switch off, both the name and the note are
  // dropped, even if a note is passed.
  EXPECT_EQ(ReceivingCard::caption(true, QStringLiteral("Studio"), std::nullopt), QStringLiteral("Visible as Studio"));
  EXPECT_EQ(ReceivingCard::caption(true, QStringLiteral("Studio"), QStringLiteral("paused")),
            QStringLiteral("Visible as Studio · paused"));
  EXPECT_EQ(ReceivingCard::caption(false, QStringLiteral("Studio"), QStringLiteral("paused")),
            QStringLiteral("Off. Nearby devices can't see you."));
  // On but not announced: the card does not claim to be visible.
  EXPECT_EQ(ReceivingCard::caption(true, QStringLiteral("Studio"), std::nullopt, false),
            QStringLiteral("Not visible to nearby devices yet"));

  const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
  // The flag chooses between "From" and "To"; the time part follows the same wording as
  // formatRelativeDate.
  EXPECT_EQ(RecentLine::meta(true, QStringLiteral("Pixel"), now.addSecs(-120), now), QStringLiteral("From Pixel · 2 minutes ago"));
  EXPECT_EQ(RecentLine::meta(false, QStringLiteral("Pixel"), now.addDays(-1), now), QStringLiteral("To Pixel · yesterday"));

  RecentItem sent = RecentItem::make(RecentItem::Direction::sent, RecentItem::Kind::url, "https://a", "Pixel");
  // The date is set relative to the fixed `now`, so the age is exactly 3 * 3600 s whenever the
  // test runs. The overload below takes direction, peer and date from the item.
  sent.date = Date::fromSystemClock(std::chrono::system_clock::from_time_t(now.toSecsSinceEpoch() - 3 * 3600));
  EXPECT_EQ(RecentLine::meta(sent, now), QStringLiteral("To Pixel · 3 hours ago"));
  const std::pair<RecentItem::Kind, const char*> icons[] = {{RecentItem::Kind::file, "doc"},
                                                            {RecentItem::Kind::photo, "photo"},
                                                            {RecentItem::Kind::text, "text.alignleft"},
                                                            {RecentItem::Kind::url, "link"}};
  for (const auto& [kind, icon] : icons) EXPECT_EQ(RecentLine::icon(kind), QString::fromUtf8(icon));

  EXPECT_EQ(IncomingProgressRow::title(QStringLiteral("Pixel")), QStringLiteral("Receiving from Pixel"));
  // An empty transfer must still give a readable caption.
  EXPECT_EQ(IncomingProgressRow::caption(0, 0), QStringLiteral("0% of 0 bytes"));
  // The percentage is cut down as in SendIndicator, so 100% does not appear before the end, and
  // NaN, which a division of 0 by 0 would yield, reads as 0%.
  EXPECT_EQ(IncomingProgressRow::caption(0.999, 1'500'000), QStringLiteral("99% of 1.5 MB"));
  EXPECT_EQ(IncomingProgressRow::caption(1, 1'500'000), QStringLiteral("100% of 1.5 MB"));
  EXPECT_EQ(IncomingProgressRow::caption(std::nan(""), 1'500'000), QStringLiteral("0% of 1.5 MB"));
}

}  // namespace
}  // namespace velto
