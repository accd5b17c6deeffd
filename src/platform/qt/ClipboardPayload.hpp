#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace velto {

// Image bytes with their MIME type ("image/png", "image/jpeg").
struct ClipboardImage {
  QByteArray bytes;
  QString mime;
};

// What one write puts on the clipboard. X11 holds one item per selection, so everything goes
// into one QMimeData: text editors paste the text, browsers the link, file managers the files.
struct ClipboardPayload {
  std::optional<QString> text{};  // text/plain
  std::optional<QString> html{};  // text/html
  // A web link: text/uri-list (unless files take it) and text/x-moz-url.
  std::optional<QString> link{};
  std::optional<ClipboardImage> image{};  // under its MIME type, "image/png" when none is given
  // Local files: text/uri-list and x-special/gnome-copied-files ("copy" and the URIs).
  QList<QUrl> files{};

  void fill(QMimeData& mime) const;
  std::unique_ptr<QMimeData> toMimeData() const;

  // The two forms of a list of files on the clipboard.
  static QByteArray uriList(const QList<QUrl>& urls);
  static QByteArray gnomeCopiedFiles(const QList<QUrl>& urls);
  // Firefox's text/x-moz-url: UTF-16 in host order.
  static QByteArray mozURL(const QString& link);
};

}  // namespace velto
