/*
 * Checks the order in which a drop's formats are tried: links, then text, then an image, then the
 * first format present, with the later kinds ignored once an earlier one is found.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "app/shelf/DroppedItems.hpp"

namespace velto {
namespace {

TEST(DroppedItems, OneItemPerLinkElseTheTextElseTheImageElseTheFirstFormat) {
  QMimeData links;
  // Three links give two items: the file's path keeps its space, the https link keeps its query,
  // and the ftp link gives nothing.
  links.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.com/x?y=1"), QUrl("ftp://example.com/f")});
  links.setText(QStringLiteral("ignored"));
  EXPECT_EQ(droppedItems(links), (std::vector<SharedItem>{SharedItem::files({"/tmp/a b.txt"}),
                                                          SharedItem::uriList("https://example.com/x?y=1")}));

  QMimeData text;
  text.setText(QStringLiteral("hello"));
  EXPECT_EQ(droppedItems(text), std::vector<SharedItem>{SharedItem::text("hello")});

  QMimeData image;
  // Set before the image, so the image has to win by its kind and not by its position.
  image.setData(QStringLiteral("application/x-other"), "other");
  image.setData(QStringLiteral("image/png"), "png");
  EXPECT_EQ(droppedItems(image), std::vector<SharedItem>{SharedItem::data("image/png", bytesOf("png"))});

  QMimeData other;
  other.setData(QStringLiteral("application/x-other"), "other");
  EXPECT_EQ(droppedItems(other), std::vector<SharedItem>{SharedItem::data("application/x-other", bytesOf("other"))});

  EXPECT_TRUE(droppedItems(QMimeData()).empty());
}

}  // namespace
}  // namespace velto
