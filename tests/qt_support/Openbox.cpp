#include "Openbox.hpp"

#include <QTest>

#include <stdexcept>

#include "QtTestRun.hpp"

namespace velto::testing {
namespace {

// It has taken the display and finished starting: it names its check window on the root, and
// the desktops come last.
bool running() {
  const std::string root = runServingEvents({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CURRENT_DESKTOP"}).output;
  return root.find("window id #") != std::string::npos && root.find("_NET_CURRENT_DESKTOP(CARDINAL)") != std::string::npos;
}

}  // namespace

Openbox::Openbox() : process_({"openbox", "--sm-disable"}, /*quiet=*/true) {
  // Generous: under a loaded machine the server and the window manager are slow.
  if (!QTest::qWaitFor(running, 60000)) throw std::runtime_error("openbox did not start");
}

}  // namespace velto::testing
