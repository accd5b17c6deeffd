#pragma once

#include <QImage>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

#include "client/OutgoingItem.hpp"

class QMimeData;

namespace velto {

class ShareItemLoader;

// What the clipboard offers for sending, by the first rule that applies: its files; else its
// text, as a link when it is one http(s) link once trimmed; else its picture, sent as
// "Pasted image.png"; else nothing, and the user is told the clipboard is empty.
//
//   const auto found = ClipboardStaging::read(clipboard.contents());   // reads only
//   auto items = co_await runtime.runBlocking([found, loader] { return found.load(loader); });
//
// Reading takes what the rules need from the clipboard and nothing more; checking the files and
// encoding and writing the picture wait for `load`, which blocks: it belongs on the pool.
class ClipboardStaging {
 public:
  static constexpr const char* emptyNotice = "The clipboard is empty.";
  static constexpr const char* pastedImageName = "Pasted image.png";

  static ClipboardStaging read(const QMimeData* contents);

  // The clipboard held nothing usable at all ("The clipboard is empty.").
  bool empty() const { return files_.empty() && !text_ && picture_.isNull(); }
  // The items: the files that can be read, in order; the text; or the picture encoded as PNG
  // into the loader's outgoing folder (nothing when that fails).
  std::vector<OutgoingItem> load(const ShareItemLoader& loader) const;

  // A link item for a text that is one http or https link once trimmed, else a text item of
  // the text as it is.
  static OutgoingItem textItem(const QString& text);

 private:
  std::vector<std::filesystem::path> files_;
  std::optional<OutgoingItem> text_;
  QImage picture_;
};

}  // namespace velto
