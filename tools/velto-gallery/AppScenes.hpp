#pragma once

#include <vector>

#include "Scenes.hpp"

namespace velto {
class DropShelfController;
}

namespace velto::gallery {

// The tray application's windows: the popover, the prompt panel's contents, the send panel and
// the Recent window, each over fixed example data.
std::vector<Sheet> appSheets();

// A drop shelf over a probe that holds nothing, made for the gallery and kept until the end.
DropShelfController& galleryShelf(bool available, bool enabled);

}  // namespace velto::gallery
