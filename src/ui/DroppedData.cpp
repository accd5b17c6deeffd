/*
 * Reads each offered format's bytes and collects them under the format's name in one SharedItem,
 * skipping names beginning with application/x-qt-.
 */
#include "ui/DroppedData.hpp"

#include <QMimeData>

namespace velto {

SharedItem copyDroppedData(const QMimeData& mime) {
  SharedItem item;
  for (const QString& format : mime.formats()) {
    if (format.startsWith(QLatin1String("application/x-qt-"))) continue;
    const QByteArray data = mime.data(format);
    item.formats.push_back({format.toStdString(), Bytes(data.begin(), data.end())});
  }
  return item;
}

}  // namespace velto
