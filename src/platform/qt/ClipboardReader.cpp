/*
 * Picks typed values out of clipboard contents by trying formats in a fixed order and answering
 * none, or an empty list, when nothing fits. The readers for files, images, links and pictures go
 * through formatData, which treats a format that is offered but empty as missing, so that the next
 * one gets its turn. URI lists are split by uriLines, after which files keeps the local entries
 * and link takes the first other one. No state is kept between calls.
 */
#include "platform/qt/ClipboardReader.hpp"

#include <QBuffer>
#include <QMimeData>

namespace velto {
namespace {

// The lines of a URI list, without comments and line ends.
QList<QByteArray> uriLines(const QByteArray& list) {
  QList<QByteArray> lines;
  for (QByteArray line : list.split('\n')) {
    // Splitting at the newline leaves the carriage return of a CRLF ending, which trimming takes
    // off; the empty piece after the last line end is dropped below.
    line = line.trimmed();
    if (!line.isEmpty() && !line.startsWith('#')) lines.append(line);
  }
  return lines;
}

// Text that may be UTF-16 (as browsers write text/x-moz-url) or UTF-8.
QString decodeMozURL(const QByteArray& bytes) {
  // ASCII characters in UTF-16 carry a zero byte each ("ab" takes four bytes, two of them zero),
  // which UTF-8 text does not; an odd length cannot be UTF-16.
  const bool utf16 = bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.contains('\0');
  if (!utf16) return QString::fromUtf8(bytes);
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

std::optional<QByteArray> formatData(const QMimeData& mime, const QString& format) {
  if (!mime.hasFormat(format)) return std::nullopt;
  QByteArray bytes = mime.data(format);
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

std::optional<QByteArray> toPNG(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return png;
}

}  // namespace

QStringList ClipboardReader::types(const QMimeData& mime) { return mime.formats(); }

QList<QUrl> ClipboardReader::files(const QMimeData& mime) {
  QList<QByteArray> lines;
  if (auto list = formatData(mime, "text/uri-list")) {
    // Tried only when text/uri-list has no data, not when its URLs all turn out to be remote.
    lines = uriLines(*list);
  } else if (auto copied = formatData(mime, "x-special/gnome-copied-files")) {
    lines = uriLines(*copied);
    if (!lines.isEmpty()) lines.removeFirst();  // "copy" or "cut"
  }
  QList<QUrl> files;
  for (const auto& line : lines) {
    QUrl url = QUrl::fromEncoded(line);
    if (url.isValid() && url.isLocalFile()) files.append(url);
  }
  return files;
}

std::optional<ClipboardImage> ClipboardReader::image(const QMimeData& mime) {
  if (auto png = formatData(mime, "image/png")) return ClipboardImage{*png, "image/png"};
  if (auto jpeg = formatData(mime, "image/jpeg")) return ClipboardImage{*jpeg, "image/jpeg"};
  for (const char* format : {"image/tiff", "image/heic"}) {
    auto bytes = formatData(mime, format);
    if (!bytes) continue;
    if (auto png = toPNG(QImage::fromData(*bytes))) return ClipboardImage{*png, "image/png"};
    // The first of the two formats with data decides: a TIFF that cannot be converted ends the
    // search without trying HEIC.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<QString> ClipboardReader::text(const QMimeData& mime) {
  if (!mime.hasText()) return std::nullopt;
  return mime.text();
}

std::optional<QString> ClipboardReader::html(const QMimeData& mime) {
  if (!mime.hasHtml()) return std::nullopt;
  return mime.html();
}

std::optional<QString> ClipboardReader::link(const QMimeData& mime) {
  if (auto list = formatData(mime, "text/uri-list")) {
    for (const auto& line : uriLines(*list)) {
      if (!QUrl::fromEncoded(line).isLocalFile()) return QString::fromUtf8(line);
    }
  }
  if (auto moz = formatData(mime, "text/x-moz-url")) {
    // Only what precedes the first newline is kept, which drops a title following the URL.
    const QString first = decodeMozURL(*moz).section('\n', 0, 0).trimmed();
    if (!first.isEmpty()) return first;
  }
  return std::nullopt;
}

std::optional<QImage> ClipboardReader::picture(const QMimeData& mime) {
  if (mime.hasImage()) {
    QImage image = qvariant_cast<QImage>(mime.imageData());
    if (!image.isNull()) return image;
  }
  for (const char* format : {"image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif", "image/webp"}) {
    auto bytes = formatData(mime, format);
    if (!bytes) continue;
    QImage image = QImage::fromData(*bytes);
    // Unlike in image, data that does not decode is passed over, so a broken PNG still leaves JPEG
    // its turn.
    if (!image.isNull()) return image;
  }
  return std::nullopt;
}

}  // namespace velto
