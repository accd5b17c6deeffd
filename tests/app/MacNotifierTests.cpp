/*
 * Checks the requests MacNotifier builds for copied and received texts, saved files, offers and
 * links, and the action categories that go with them. The helpers at the top make senders, items
 * and saved files; each test passes them to a static MacNotifier function and compares the title,
 * body, category or userInfo of the request it returns. The expected strings pin two things at
 * once: how a sender is named, and where long content is cut.
 */
#include "app/MacNotifier.hpp"

#include <string>

#include <gtest/gtest.h>

#include "kit/Text.hpp"

namespace velto {
namespace {

// Has neither a device id nor a KnownDevice; offers from such a sender are expected to say "Not a
// known device."
RemoteSender unpaired(const std::string& name) { return RemoteSender{"", name, DevicePlatform::android, std::nullopt}; }

// The name the peer sends differs from the stored one on purpose: a title built from it would
// contain "what the peer sent" and fail. An empty `localName` leaves the field unset, so the title
// falls back to `name`.
RemoteSender paired(const std::string& name, const std::string& localName = "") {
  KnownDevice device;
  device.id = std::string(64, 'a');
  device.name = name;
  if (!localName.empty()) device.localName = localName;
  return RemoteSender{device.id, "what the peer sent", DevicePlatform::ios, device};
}

OfferItem textItem(const std::string& text) {
  OfferItem item;
  item.id = "t";
  item.kind = OfferItemKind::text;
  item.text = text;
  return item;
}

// `std::nullopt` means the peer gave no name; the tests expect "File" for it in a saved file's
// body and "file" in an offer's title.
OfferItem fileItem(std::optional<std::string> name) {
  OfferItem item;
  item.id = "f";
  item.kind = OfferItemKind::file;
  item.name = std::move(name);
  return item;
}

SavedFile placedAt(const char* path) {
  SavedFile saved;
  saved.url = path;
  return saved;
}

// Tests the shape only: 36 characters, four of them hyphens. Neither the hyphens' places nor the
// hex digits are checked.
bool isUUID(const QString& text) { return text.size() == 36 && text.count('-') == 4; }

TEST(MacNotifier, ReceivedTextShowsItsFirst200Characters) {
  // "é" as e + combining accent is one character of two code points.
  const std::string accented = "e\u0301";
  std::string twoHundred;
  // 200 characters, but 400 code points and 600 bytes of UTF-8, so a cut that counted either of
  // those would leave a shorter body and fail.
  for (int i = 0; i < 200; ++i) twoHundred += accented;
  struct Case {
    std::string text;
    std::string body;
  };
  const Case cases[] = {
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x')},
      {twoHundred + accented, twoHundred},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto request = MacNotifier::copiedText(c.text, unpaired("Pixel"));
    EXPECT_EQ(request.body.toStdString(), c.body) << c.text.size();
    EXPECT_EQ(request.title, "Copied text from Pixel");
    EXPECT_TRUE(request.category.isEmpty());
    EXPECT_TRUE(request.userInfo.isEmpty());
    EXPECT_TRUE(isUUID(request.identifier)) << request.identifier.toStdString();
  }
  // Equal arguments must still give different identifiers: on macOS a request that reuses an
  // identifier replaces the earlier notification.
  EXPECT_NE(MacNotifier::copiedText("a", unpaired("P")).identifier,
            MacNotifier::copiedText("a", unpaired("P")).identifier);
}

TEST(MacNotifier, SavedFilesAreNamedByWhereTheyWent) {
  struct Case {
    const char* what;
    OfferItem item;
    SavedFile saved;
    bool readyToPaste;
    QString body;
    QString path;
  };
  // The first case was saved under another name than offered, and the body shows the saved one.
  // The third is marked ready to paste but has no saved path, so the body is the offered name
  // without "Ready to paste".
  const Case cases[] = {
      {"placed, copied", fileItem("photo.jpg"), placedAt("/home/u/Downloads/photo 2.jpg"), true,
       "photo 2.jpg · Ready to paste", "/home/u/Downloads/photo 2.jpg"},
      {"placed, not copied", fileItem("photo.jpg"), placedAt("/home/u/Downloads/photo.jpg"), false, "photo.jpg",
       "/home/u/Downloads/photo.jpg"},
      {"not placed", fileItem("photo.jpg"), SavedFile{}, true, "photo.jpg", ""},
      {"not placed, no name", fileItem(std::nullopt), SavedFile{}, true, "File", ""},
  };
  for (const auto& c : cases) {
    const auto request = MacNotifier::fileSaved(c.item, c.saved, paired("Pixel", "My Pixel"), c.readyToPaste);
    EXPECT_EQ(request.title, "Received from My Pixel") << c.what;
    EXPECT_EQ(request.body, c.body) << c.what;
    EXPECT_EQ(request.category, "velto.file") << c.what;
    // Compares the whole map: "path" is present even for a file that was not placed, with an empty
    // value.
    EXPECT_EQ(request.userInfo, (QMap<QString, QString>{{"path", c.path}})) << c.what;
  }
}

TEST(MacNotifier, OffersSayWhoSendsWhatAndWhetherTheSenderIsKnown) {
  // 83 characters. The title keeps 39 and adds the ellipsis, 40 in all, while the text of exactly
  // 40 in the next case stays whole.
  const std::string longText = std::string(80, 'a') + "bbb";
  struct Case {
    RemoteSender sender;
    std::vector<OfferItem> items;
    QString title;
    QString body;
  };
  const Case cases[] = {
      // The one item's summary is cut short enough for the bubble to stay small.
      {paired("Pixel"), {textItem(longText)}, "Pixel wants to send " + QString(39, 'a') + QChar(0x2026), "Accept or decline."},
      {paired("Pixel"), {textItem(std::string(40, 'c'))}, "Pixel wants to send " + QString(40, 'c'), "Accept or decline."},
      {unpaired("Tab"), {fileItem("a"), textItem("b"), fileItem("c")}, "Tab wants to send 3 items",
       "Not a known device."},
      {unpaired(""), {}, "Unknown device wants to send 0 items", "Not a known device."},
      {unpaired("Tab"), {fileItem(std::nullopt)}, "Tab wants to send file", "Not a known device."},
  };
  for (const auto& c : cases) {
    const OfferPrompt prompt{"6f1c2d3e-0000-4000-8000-00000000abcd", c.sender, c.items};
    const auto request = MacNotifier::offer(prompt);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.body, c.body);
    // Unlike a copied text, an offer takes its identifier from the prompt. The same id is in
    // userInfo under "prompt", which ties the notification to its offer.
    EXPECT_EQ(request.identifier, "6f1c2d3e-0000-4000-8000-00000000abcd");
    EXPECT_EQ(request.category, "velto.offer");
    EXPECT_EQ(request.userInfo, (QMap<QString, QString>{{"prompt", "6f1c2d3e-0000-4000-8000-00000000abcd"}}));
  }
}

TEST(MacNotifier, LinksCarryTheirLinkAndTheOpenAction) {
  // The query and angle brackets must come through unchanged, neither escaped nor taken for
  // markup.
  const auto request = MacNotifier::link("https://example.org/a?b=<c>", unpaired("Pixel"));
  EXPECT_EQ(request.title, "Link from Pixel");
  EXPECT_EQ(request.body, "https://example.org/a?b=<c>");
  EXPECT_EQ(request.category, MacNotifier::linkCategory);
  EXPECT_EQ(request.userInfo.value("url"), "https://example.org/a?b=<c>");

  const auto categories = MacNotifier::categories();
  // Stops the test here on a wrong count, since the checks below index the categories by position;
  // their order is therefore part of what is tested.
  ASSERT_EQ(categories.size(), 3);
  QStringList identifiers;
  for (const auto& category : categories) identifiers << category.identifier;
  EXPECT_EQ(identifiers, (QStringList{"velto.offer", "velto.link", "velto.file"}));
  EXPECT_EQ(categories[0].actions[0].identifier, "accept");
  EXPECT_EQ(categories[0].actions[1].identifier, "decline");
  EXPECT_EQ(categories[1].actions[0].identifier, "open");
  EXPECT_EQ(categories[2].actions[0].identifier, "show");
}

// A peer chooses how long its name, texts, links and file names are (up to a megabyte): a
// notification shows previews of them, and the link's "Open" still opens the whole link.
TEST(MacNotifier, ShowsPreviewsOfWhatAPeerChose) {
  const std::string huge(1 << 20, 'x');
  const std::string link = "https://example.org/" + huge;
  const RemoteSender longNamed = unpaired(std::string(5000, 'N'));
  // Computed with the same `Text::preview` the titles are expected to use, so the test holds
  // whatever length that function cuts to.
  const QString shownName = QString::fromStdString(Text::preview(std::string(5000, 'N')));
  std::string marked = "e";
  for (int i = 0; i < 40000; ++i) marked += "\xCC\x81";  // one character of 80,001 bytes

  const auto linked = MacNotifier::link(link, longNamed);
  EXPECT_EQ(linked.title, "Link from " + shownName);
  EXPECT_EQ(linked.body.toStdString(), Text::preview(link));
  // The link is ASCII, so its bytes and the QString's UTF-16 units are equal in number.
  EXPECT_EQ(linked.userInfo.value("url").size(), qsizetype(link.size())) << "Open opens the whole link";

  EXPECT_EQ(MacNotifier::copiedText(huge, longNamed).body.size(), qsizetype(MacNotifier::textPreviewLength));
  // The single character is too big for a preview and cannot be split, so only the ellipsis
  // remains.
  EXPECT_EQ(MacNotifier::receivedText(marked, longNamed).body, QString(QChar(0x2026)));
  EXPECT_EQ(MacNotifier::fileSaved(fileItem(huge), SavedFile{}, longNamed, false).body.toStdString(), Text::preview(huge));

  const OfferPrompt prompt{"6f1c2d3e-0000-4000-8000-00000000abcd", longNamed, {OfferItem::makeURL("u", link)}};
  EXPECT_EQ(MacNotifier::offer(prompt).title,
            shownName + " wants to send https://example.org/" + QString(19, 'x') + QChar(0x2026));
}

}  // namespace
}  // namespace velto
