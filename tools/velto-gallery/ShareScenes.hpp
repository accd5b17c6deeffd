#pragma once

#include <vector>

#include "Scenes.hpp"

namespace velto::gallery {

// The "Send with Velto" sheet of velto-share, over the gallery's world.
std::vector<Sheet> shareSheets();

}  // namespace velto::gallery
