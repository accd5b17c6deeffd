#pragma once

#include <optional>

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/qt/ClipboardPayload.hpp"

class QMimeData;

namespace velto {

// Reads what the clipboard sync and clipboard staging need from clipboard contents. Each read
// asks only for its own formats: reading another program's clipboard transfers the data.
struct ClipboardReader {
  // The formats on offer, as MIME types (the X11 targets that Qt maps to MIME types).
  static QStringList types(const QMimeData& mime);
  // Local files in order: text/uri-list, else x-special/gnome-copied-files. Other URLs are
  // left out.
  static QList<QUrl> files(const QMimeData& mime);
  // The first image format that yields data: PNG, then JPEG, then TIFF or HEIC converted to
  // PNG. None when there is none or the conversion fails (Debian's Qt reads no HEIC).
  static std::optional<ClipboardImage> image(const QMimeData& mime);
  // text/plain, also when empty; none when not on offer.
  static std::optional<QString> text(const QMimeData& mime);
  static std::optional<QString> html(const QMimeData& mime);
  // The link as read: the first URL of text/uri-list that is not a local file, else the first
  // line of text/x-moz-url. Not checked for its scheme.
  static std::optional<QString> link(const QMimeData& mime);
  // A picture to stage for sending: Qt's image of the contents, else the first decodable image
  // format.
  static std::optional<QImage> picture(const QMimeData& mime);
};

}  // namespace velto
