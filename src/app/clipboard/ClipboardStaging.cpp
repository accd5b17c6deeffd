/*
 * Turns clipboard contents into items to send, in two steps. `read` stops at the first kind it
 * finds and fills the one member for it; `load` then looks at the members in the same order and
 * makes the items, encoding a picture only at this point.
 */
#include "app/clipboard/ClipboardStaging.hpp"

#include <QBuffer>
#include <QMimeData>

#include <algorithm>

#include <spdlog/logger.h>

#include "core/ShareItemLoader.hpp"
#include "kit/Velto.hpp"
#include "platform/qt/ClipboardReader.hpp"
#include "runtime/Loggers.hpp"

namespace velto {

OutgoingItem ClipboardStaging::textItem(const QString& text) {
  const QString trimmed = text.trimmed();
  // White space inside the trimmed text rules a link out before `webURL` is asked. A blank text
  // trims to nothing and passes this test, so `webURL` decides there.
  const bool oneWord = std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
  if (oneWord && Velto::webURL(trimmed.toStdString())) return OutgoingItem::makeURL(trimmed.toStdString());
  return OutgoingItem::makeText(text.toStdString());
}

ClipboardStaging ClipboardStaging::read(const QMimeData* contents) {
  ClipboardStaging found;
  if (!contents) return found;
  if (const QList<QUrl> files = ClipboardReader::files(*contents); !files.isEmpty()) {
    for (const QUrl& url : files) found.files_.emplace_back(url.toLocalFile().toStdString());
    return found;
  }
  // An empty text does not end the search: the picture still gets its turn.
  if (const std::optional<QString> text = ClipboardReader::text(*contents); text && !text->isEmpty()) {
    found.text_ = textItem(*text);
    return found;
  }
  if (std::optional<QImage> picture = ClipboardReader::picture(*contents)) found.picture_ = std::move(*picture);
  return found;
}

std::vector<OutgoingItem> ClipboardStaging::load(const ShareItemLoader& loader) const {
  if (!files_.empty()) return loader.loadNow(SharedItem::files(files_));
  if (text_) return {*text_};
  if (picture_.isNull()) return {};
  QByteArray png;
  // The buffer writes into `png`, which therefore has to outlive it.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A picture that cannot be kept yields nothing, and says nothing but to the log.
  if (!picture_.save(&buffer, "PNG")) {
    Loggers::clipboard().warn("couldn't encode a pasted image");
    return {};
  }
  try {
    const auto file = loader.writeToTemp(Bytes(png.begin(), png.end()), pastedImageName);
    return {OutgoingItem::makeFile(file)};
  } catch (const std::filesystem::filesystem_error& error) {
    // Only a filesystem error ends as an empty list here; another exception would reach the
    // caller.
    Loggers::clipboard().warn("couldn't keep a pasted image: {}", error.what());
    return {};
  }
}

}  // namespace velto
