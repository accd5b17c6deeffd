/*
 * Tries the kinds of content in a fixed order, URLs, text, image, then whatever format comes
 * first, and returns from the first kind that yields an item.
 */
#include "app/shelf/DroppedItems.hpp"

#include <QUrl>

namespace velto {
namespace {

Bytes bytesOfData(const QByteArray& data) { return Bytes(data.begin(), data.end()); }

}  // namespace

std::vector<SharedItem> droppedItems(const QMimeData& mime) {
  std::vector<SharedItem> items;
  if (mime.hasUrls()) {
    for (const QUrl& url : mime.urls()) {
      if (url.isLocalFile())
        items.push_back(SharedItem::files({url.toLocalFile().toStdString()}));
      else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        items.push_back(SharedItem::uriList(url.toString(QUrl::FullyEncoded).toStdString()));
    }
    // A URL list can hold only schemes skipped above, such as ftp. It then adds no item, and the
    // drop falls through to its text or data instead of coming back empty.
    if (!items.empty()) return items;
  }
  if (mime.hasText()) {
    items.push_back(SharedItem::text(mime.text().toStdString()));
    return items;
  }
  for (const QString& format : mime.formats()) {
    if (format.startsWith(QLatin1String("image/"))) {
      items.push_back(SharedItem::data(format.toStdString(), bytesOfData(mime.data(format))));
      return items;
    }
  }
  if (!mime.formats().isEmpty()) {
    const QString format = mime.formats().first();
    items.push_back(SharedItem::data(format.toStdString(), bytesOfData(mime.data(format))));
  }
  return items;
}

}  // namespace velto
