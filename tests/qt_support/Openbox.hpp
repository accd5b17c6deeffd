#pragma once

#include "ChildProcess.hpp"

namespace velto::testing {

// A real window manager on the test's display (DISPLAY): openbox with its stock configuration
// (Alt+F4 closes the active window, as a title bar's close button does), kept off the session
// bus. Once the constructor returns it manages the display's windows.
class Openbox {
 public:
  Openbox();

 private:
  ChildProcess process_;
};

}  // namespace velto::testing
