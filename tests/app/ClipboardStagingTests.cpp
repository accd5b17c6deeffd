/*
 * Checks how clipboard contents become items to send: through ClipboardStaging::read, fed with
 * hand-built QMimeData and a function that saves pictures, and through fileItems for a list of
 * URLs. The results tell apart items to stage, an empty clipboard, and content that gave nothing
 * without being called empty. The files are real ones in temporary folders.
 */
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.hpp"
#include "app/ClipboardStaging.hpp"

namespace velto {
namespace {

TEST(ClipboardStaging, TakesTheFirstRuleThatApplies) {
  testing::TempFolder folder;
  const auto copied = folder.path() / "a.txt";
  std::ofstream(copied) << "abc";
  const QUrl fileURL = QUrl::fromLocalFile(QString::fromStdString(copied.string()));
  const auto pasted = folder.path() / ClipboardStaging::pastedImageName;
  // Hands back a path only after the PNG is written; nullopt tells read that there is no file.
  ClipboardStaging::SaveImage save = [&](const QImage& image) -> std::optional<std::filesystem::path> {
    if (!image.save(QString::fromStdString(pasted.string()), "PNG")) return std::nullopt;
    return pasted;
  };
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);

  // Only the last case expects `empty`: white space alone still counts as text.
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    std::optional<std::vector<OutgoingItem>> items;
    bool empty = false;
  };
  const std::vector<Case> cases{
      {"files beat text",
       [&](QMimeData& m) {
         m.setUrls({fileURL});
         m.setText(QStringLiteral("hello"));
       },
       std::vector{OutgoingItem::makeFile(copied)}},
      {"a link with white space around it",
       [](QMimeData& m) { m.setText(QStringLiteral("  https://example.com/x?y=1 \n")); },
       std::vector{OutgoingItem::makeURL("https://example.com/x?y=1")}},
      {"http with a space stays text, untrimmed", [](QMimeData& m) { m.setText(QStringLiteral(" http x ")); },
       std::vector{OutgoingItem::makeText(" http x ")}},
      {"another scheme is text", [](QMimeData& m) { m.setText(QStringLiteral("ftp://example.com/")); },
       std::vector{OutgoingItem::makeText("ftp://example.com/")}},
      {"white space only is text", [](QMimeData& m) { m.setText(QStringLiteral(" \n\t")); },
       std::vector{OutgoingItem::makeText(" \n\t")}},
      {"nothing at all", [](QMimeData&) {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData mime;
    c.fill(mime);
    const ClipboardStaging result = ClipboardStaging::read(&mime, save);
    EXPECT_EQ(result.items, c.items);
    EXPECT_EQ(result.empty, c.empty);
  }
  // No clipboard data at all is treated like an empty clipboard.
  EXPECT_TRUE(ClipboardStaging::read(nullptr, save).empty);

  // A picture alone becomes a PNG file.
  QMimeData image;
  image.setImageData(picture);
  const ClipboardStaging staged = ClipboardStaging::read(&image, save);
  // The checks that stop the test guard the dereferences of the list and the file below.
  ASSERT_TRUE(staged.items);
  ASSERT_EQ(staged.items->size(), 1u);
  const OutgoingItem::File* file = (*staged.items)[0].file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name, "Pasted image.png");
  EXPECT_EQ(file->mime, "image/png");
  // PNG is lossless, so reading a pixel back as exact red shows that the picture itself reached
  // the path.
  EXPECT_EQ(QImage(QString::fromStdString(file->path.string())).pixelColor(1, 1), QColor(Qt::red));
}

TEST(ClipboardStaging, APictureThatCannotBeSavedYieldsNothingAndSaysNothing) {
  QMimeData mime;
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  mime.setImageData(picture);
  // Saving fails, so there are no items, yet `empty` stays false because the clipboard did hold
  // something. A caller must not take missing items to mean an empty clipboard.
  const ClipboardStaging result = ClipboardStaging::read(&mime, [](const QImage&) { return std::nullopt; });
  EXPECT_FALSE(result.items);
  EXPECT_FALSE(result.empty);
}

TEST(ClipboardStaging, FilesThatCannotBeReadAreLeftOut) {
  testing::TempFolder folder;
  const auto file = folder.path() / "b.bin";
  std::ofstream(file) << "1";
  // Three URLs go in and one item comes out: the missing path and the folder are dropped without
  // failing the whole list.
  const auto items = ClipboardStaging::fileItems({QUrl::fromLocalFile(QStringLiteral("/nonexistent/x")),
                                                  QUrl::fromLocalFile(QString::fromStdString(file.string())),
                                                  QUrl::fromLocalFile(QString::fromStdString(folder.path().string()))});
  EXPECT_EQ(items, std::vector{OutgoingItem::makeFile(file)});
}

}  // namespace
}  // namespace velto
