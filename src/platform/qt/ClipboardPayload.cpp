/*
 * Turns one payload into the formats other programs look for, all set on a single QMimeData that
 * toMimeData creates, fill populates and the caller then owns.
 */
#include "platform/qt/ClipboardPayload.hpp"

#include <QMimeData>

namespace velto {

QByteArray ClipboardPayload::uriList(const QList<QUrl>& urls) {
  QByteArray list;
  for (const auto& url : urls) list += url.toEncoded() + "\r\n";
  return list;
}

QByteArray ClipboardPayload::gnomeCopiedFiles(const QList<QUrl>& urls) {
  // The newline goes before each URI, so the list ends without one: a single file gives "copy", a
  // newline and its URI.
  QByteArray list = "copy";
  for (const auto& url : urls) list += "\n" + url.toEncoded();
  return list;
}

QByteArray ClipboardPayload::mozURL(const QString& link) {
  // size() counts 16-bit units, so a link of 10 ASCII characters gives 20 bytes, with no byte
  // order mark or terminator.
  return QByteArray(reinterpret_cast<const char*>(link.utf16()), link.size() * 2);
}

void ClipboardPayload::fill(QMimeData& mime) const {
  if (text) mime.setText(*text);
  if (html) mime.setHtml(*html);
  if (link) {
    if (files.isEmpty()) mime.setData("text/uri-list", link->toUtf8() + "\r\n");
    mime.setData("text/x-moz-url", mozURL(*link));
  }
  if (image) mime.setData(image->mime.isEmpty() ? QStringLiteral("image/png") : image->mime, image->bytes);
  if (!files.isEmpty()) {
    mime.setData("text/uri-list", uriList(files));
    mime.setData("x-special/gnome-copied-files", gnomeCopiedFiles(files));
  }
}

std::unique_ptr<QMimeData> ClipboardPayload::toMimeData() const {
  auto mime = std::make_unique<QMimeData>();
  fill(*mime);
  return mime;
}

}  // namespace velto
