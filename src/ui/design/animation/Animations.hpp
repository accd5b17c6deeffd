#pragma once

namespace velto {

// One switch for every animation of the views. Off, each animation jumps to its end at once
// and the spinner stands still at its starting angle, so that tests and screenshots see
// fixed pictures.
class Animations {
 public:
  static bool enabled();
  static void setEnabled(bool on);
};

}  // namespace velto
