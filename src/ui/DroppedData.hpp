#pragma once

#include "core/ShareItemLoader.hpp"

class QMimeData;

namespace velto {

// What a drop carries, copied out of the drag while the drop event runs: the drag's data lives
// only until the drop ends, and the items are made from it later. Each format the source
// offered, in its order; Qt's own converted forms are left out.
SharedItem copyDroppedData(const QMimeData& mime);

}  // namespace velto
