#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.hpp"
#include "TempFolder.hpp"

namespace velto::testing {

// A Wayland desktop of the test's own: sway on its headless backend with XWayland, in a runtime
// folder of its own; when the tests run as root, as the unprivileged user 65534 (sway refuses
// to run as root). Our own programs reach it through the Wayland socket's full path
// (waylandDisplay()) and through XWayland (x11Display()), which lets root in.
class SwayDesktop {
 public:
  SwayDesktop();
  ~SwayDesktop();
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  const std::string& waylandDisplay() const { return wayland_; }
  const std::string& x11Display() const { return x11_; }

  // Waits until the window whose Wayland app id or X11 class is `name` has the focus.
  bool waitForFocus(const std::string& name) const;
  // What `swaymsg` prints for these arguments.
  std::string message(const std::vector<std::string>& arguments) const;

 private:
  TempFolder folder_;
  std::filesystem::path runtime_;
  std::unique_ptr<ChildProcess> sway_;
  std::string wayland_;
  std::string x11_;
};

// The desktop the tests of a WAYLAND suite run on (see runQtTests); throws elsewhere.
SwayDesktop& testSway();
void setTestSway(SwayDesktop* sway);

}  // namespace velto::testing
