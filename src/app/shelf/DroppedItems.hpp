#pragma once

#include <vector>

#include <QMimeData>

#include "core/ShareItemLoader.hpp"

namespace velto {

// What a drop carries, copied out while the drop lasts (a drag's data is gone once it ends):
// one item per entry of its URI list (local files and web links), else its plain text, else its
// image, else its first format as data. Nothing when it carries nothing.
std::vector<SharedItem> droppedItems(const QMimeData& mime);

}  // namespace velto
