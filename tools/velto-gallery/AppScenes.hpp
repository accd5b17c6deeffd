#pragma once

#include <vector>

#include "Scenes.hpp"

namespace velto::gallery {

// The tray application's windows: the popover, the prompt panel's contents, the send panel and
// the Recent window, each over fixed example data.
std::vector<Sheet> appSheets();

}  // namespace velto::gallery
