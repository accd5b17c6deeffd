#pragma once

#include <vector>

#include "Scenes.hpp"

namespace velto::gallery {

// The onboarding window at each step, and its permission rows, hint and buttons in each
// state, with the animations at fixed times.
std::vector<Sheet> onboardingSheets();

}  // namespace velto::gallery
