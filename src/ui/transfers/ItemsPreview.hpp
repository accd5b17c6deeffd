#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "client/OutgoingItem.hpp"
#include "kit/WireBodies.hpp"

namespace velto {

// One row that sums up the items about to be sent: an icon tile, a title and a detail line.
class ItemsPreview : public QWidget {
  Q_OBJECT
 public:
  // What the preview needs of an outgoing item: its kind, the file name, the text or the link,
  // and for a file its size.
  struct Item {
    OfferItemKind kind = OfferItemKind::file;
    QString value;
    std::int64_t size = 0;
  };

  // What the preview shows of the items to send.
  static std::vector<Item> itemsOf(const std::vector<OutgoingItem>& items);

  explicit ItemsPreview(std::vector<Item> items, QWidget* parent = nullptr);

  void setItems(std::vector<Item> items);

  // "square.stack" unless there is exactly one item; then "text.alignleft", "link", or by the
  // file's extension "photo", "film", "doc.richtext" or "doc".
  static QString icon(const std::vector<Item>& items);
  // The one item's name, text or link; else the count and " items".
  static QString title(const std::vector<Item>& items);
  // "Text", "Link", the files' total size, "1 item" for one empty file, else the count and
  // " items" while the files add up to nothing.
  static QString detail(const std::vector<Item>& items);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Item> items_;
};

}  // namespace velto
