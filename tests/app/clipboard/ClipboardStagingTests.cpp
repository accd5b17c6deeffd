/*
 * Checks how the contents of a clipboard become items to send. Each test fills a QMimeData, lets
 * read() decide what it holds and then has load() turn that into items with the help of a loader.
 * Files come before text, and text becomes a link only if it is a web address once trimmed.
 * Reading leaves the disk alone: a picture is written as a PNG file when it is loaded, so the
 * order of the two calls matters.
 */
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.hpp"
#include "app/clipboard/ClipboardStaging.hpp"
#include "core/ShareItemLoader.hpp"

namespace velto {
namespace {

class ClipboardStagingTest : public testing::IsolatedHome {
 protected:
  ShareItemLoader loader;
};

TEST_F(ClipboardStagingTest, TakesTheFirstRuleThatApplies) {
  // The file has to exist before read() is called, because files that can't be read are dropped.
  const auto copied = root() / "a.txt";
  std::ofstream(copied) << "abc";
  const QUrl fileURL = QUrl::fromLocalFile(QString::fromStdString(copied.string()));

  // The items are expected in order. The flag empty is set just for the case without any content;
  // white space alone does not count as empty.
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    std::vector<OutgoingItem> items;
    bool empty = false;
  };
  const std::vector<Case> cases{
      {"files beat text",
       [&](QMimeData& m) {
         m.setUrls({fileURL});
         m.setText(QStringLiteral("hello"));
       },
       std::vector{OutgoingItem::makeFile(copied)}},
      {"files that cannot be read are left out",
       [&](QMimeData& m) {
         // Of the three URLs the first names a missing file and the last a folder, which leaves
         // the one regular file.
         m.setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/x")), fileURL,
                    QUrl::fromLocalFile(QString::fromStdString(root().string()))});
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
      {"nothing at all", [](QMimeData&) {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for every case, so that formats set by one can't decide the next.
    QMimeData mime;
    c.fill(mime);
    const ClipboardStaging found = ClipboardStaging::read(&mime);
    EXPECT_EQ(found.empty(), c.empty);
    EXPECT_EQ(found.load(loader), c.items);
  }
  // A clipboard without any contents may be handed over as null.
  EXPECT_TRUE(ClipboardStaging::read(nullptr).empty());
}

TEST_F(ClipboardStagingTest, APictureIsEncodedOnlyWhenLoadedIntoTheLoadersFolder) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QMimeData image;
  image.setImageData(picture);
  const ClipboardStaging found = ClipboardStaging::read(&image);
  EXPECT_FALSE(found.empty());
  const auto outgoing = home() / ".cache" / "velto" / std::string(ShareItemLoader::folderName);
  EXPECT_FALSE(std::filesystem::exists(outgoing)) << "reading writes nothing";

  const auto items = found.load(loader);
  ASSERT_EQ(items.size(), 1u);
  const OutgoingItem::File* file = items[0].file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name, "Pasted image.png");
  EXPECT_EQ(file->mime, "image/png");
  // rfind with position 0 can match only at the start, so this asks whether the path begins with
  // the loader's folder.
  EXPECT_EQ(file->path.string().rfind(outgoing.string(), 0), 0u) << file->path;
  // PNG keeps colours exactly, so the pixel can be compared without a tolerance. A file that can't
  // be decoded gives a null image and fails here.
  EXPECT_EQ(QImage(QString::fromStdString(file->path.string())).pixelColor(1, 1), QColor(Qt::red));
}

}  // namespace
}  // namespace velto
