#pragma once

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velto::testing {

class ChildProcess;

// Where the tests of a Qt test executable run.
enum class TestDesktop {
  // Qt's offscreen platform, on one screen of a common laptop's size (offscreenScreen), and
  // no session bus at all
  offscreen,
  x11,        // an Xvfb display and a private session bus (Qt's xcb platform, the tray icon)
  // A headless Wayland compositor (sway) with XWayland, and a private session bus; Qt runs on
  // xcb under XWayland, as the application does in a Wayland session.
  wayland,
};

// The offscreen platform's one screen: a laptop's, where the room below a window is short.
inline constexpr int offscreenScreenWidth = 1366;
inline constexpr int offscreenScreenHeight = 768;
// The smallest screen the application supports (a netbook's), for the suites made with
// SMALL_SCREEN (velto_qt_test_suite).
inline constexpr int smallScreenWidth = 1024;
inline constexpr int smallScreenHeight = 600;

// Runs the GoogleTest tests of a Qt test executable inside a QApplication, on a desktop of the
// process's own. The process gets an XDG_RUNTIME_DIR of its own, removed at the end.
// `smallScreen`: the desktop's one screen is the smallest supported one instead of the usual.
int runQtTests(int argc, char** argv, TestDesktop desktop, bool smallScreen = false);

struct ProcessResult {
  std::string output;
  int exitCode = -1;
};

// Runs a program to its end while this thread keeps serving Qt's event loop: the program may
// need an answer from us meanwhile (xclip reading our clipboard, a D-Bus call to our fakes).
ProcessResult runServingEvents(const std::vector<std::string>& arguments, const std::string& input = "",
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Reads the program's lines while this thread keeps serving Qt's event loop, until one matches
// `pattern` or `timeout` has passed; every line read is added to `log`. The match's groups
// (the whole match first), or none.
std::optional<std::vector<std::string>> waitForLine(ChildProcess& program, const std::regex& pattern, std::string& log,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace velto::testing
