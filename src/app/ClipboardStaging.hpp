#pragma once

#include <QImage>
#include <QList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "client/OutgoingItem.hpp"

class QMimeData;

namespace velto {

// What the clipboard offers for sending, by the first rule that applies: its files; else its
// text, as a link when it is one http(s) link once trimmed; else its picture, saved as
// "Pasted image.png"; else nothing, and the user is told the clipboard is empty.
struct ClipboardStaging {
  // Writes a picture to a file of its own and returns where; none when it cannot.
  using SaveImage = std::function<std::optional<std::filesystem::path>(const QImage& image)>;

  // None: the clipboard yields nothing. An empty list: a picture whose file could not be read
  // back.
  std::optional<std::vector<OutgoingItem>> items;
  // The clipboard held nothing usable at all ("The clipboard is empty.").
  bool empty = false;

  static constexpr const char* emptyNotice = "The clipboard is empty.";
  static constexpr const char* pastedImageName = "Pasted image.png";

  static ClipboardStaging read(const QMimeData* contents, const SaveImage& saveImage);
  // The file items of `urls` in order; a file that cannot be read is left out.
  static std::vector<OutgoingItem> fileItems(const QList<QUrl>& urls);
  // A link item for a text that is one http or https link once trimmed, else a text item of
  // the text as it is.
  static OutgoingItem textItem(const QString& text);
};

}  // namespace velto
