#pragma once

#include <optional>

namespace velto {

// The desktop's wish for less motion. X11 has no standard for it: VELTO_REDUCE_MOTION=1 turns
// it on (0 off), else GNOME's enable-animations decides, read once in the background (motion
// stays on until the answer is in), else it is off.
class ReduceMotion {
 public:
  static bool enabled();
  // Overrides the desktop's setting; none goes back to it.
  static void setOverride(std::optional<bool> on);
};

}  // namespace velto
