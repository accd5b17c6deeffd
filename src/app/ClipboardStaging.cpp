/*
 * Turns what the clipboard holds into items ready to send. read() tries files, then text, then a
 * picture, and the first kind present settles the result, even if it yields no items. Both the
 * copied files and the saved picture go through fileItems(), so an unreadable one is dropped the
 * same way.
 */
#include "app/ClipboardStaging.hpp"

#include <QMimeData>

#include <algorithm>

#include "kit/Velto.hpp"
#include "platform/qt/ClipboardReader.hpp"

namespace velto {

std::vector<OutgoingItem> ClipboardStaging::fileItems(const QList<QUrl>& urls) {
  std::vector<OutgoingItem> items;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    try {
      // Only a filesystem error skips the file; other exceptions leave the function, and the items
      // gathered so far are lost.
      items.push_back(OutgoingItem::makeFile(std::filesystem::path(url.toLocalFile().toStdString())));
    } catch (const std::filesystem::filesystem_error&) {
      // Gone or unreadable since it was dropped or copied: left out without a message.
    }
  }
  return items;
}

OutgoingItem ClipboardStaging::textItem(const QString& text) {
  const QString trimmed = text.trimmed();
  // Inner whitespace rules out a link: a link followed by a second word stays text.
  const bool oneWord = std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
  if (oneWord && Velto::webURL(trimmed.toStdString())) return OutgoingItem::makeURL(trimmed.toStdString());
  // Uses the untrimmed text, so indentation and trailing newlines are kept.
  return OutgoingItem::makeText(text.toStdString());
}

ClipboardStaging ClipboardStaging::read(const QMimeData* contents, const SaveImage& saveImage) {
  ClipboardStaging result;
  if (contents) {
    const QList<QUrl> files = ClipboardReader::files(*contents);
    if (!files.isEmpty()) {
      result.items = fileItems(files);
      return result;
    }
    const std::optional<QString> text = ClipboardReader::text(*contents);
    if (text && !text->isEmpty()) {
      result.items = std::vector<OutgoingItem>{textItem(*text)};
      return result;
    }
    if (const std::optional<QImage> picture = ClipboardReader::picture(*contents)) {
      // A picture that cannot be saved yields nothing, and says nothing.
      const std::optional<std::filesystem::path> saved = saveImage ? saveImage(*picture) : std::nullopt;
      // Leaves `empty` false, which tells a failed save from an empty clipboard.
      if (!saved) return result;
      result.items = fileItems({QUrl::fromLocalFile(QString::fromStdString(saved->string()))});
      return result;
    }
  }
  // Reached for null contents too.
  result.empty = true;
  return result;
}

}  // namespace velto
