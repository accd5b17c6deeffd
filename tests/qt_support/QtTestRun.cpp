/*
 * Puts the process on a desktop of its own through environment variables, runs the GoogleTest
 * tests inside one QApplication, and lets tests wait for another program while Qt events are still
 * served. The variables have to be set before the application is constructed, and the servers
 * behind them have to outlive it. runServingEvents moves the blocking work to a thread, while
 * waitForLine alternates events and short reads on the calling thread.
 */
#include "QtTestRun.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "PrivateBus.hpp"
#include "Subprocess.hpp"
#include "TempFolder.hpp"
#include "SwayDesktop.hpp"
#include "XvfbDisplay.hpp"

namespace velto::testing {

int runQtTests(int argc, char** argv, TestDesktop desktop, bool smallScreen) {
  // Declared first so that it is removed last, after the bus and the display server have gone.
  TempFolder runtime;
  // Mode 0700: the XDG specification wants this folder open to its owner alone.
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  std::unique_ptr<XvfbDisplay> xvfb;
  std::unique_ptr<SwayDesktop> sway;
  std::unique_ptr<PrivateBus> sessionBus;
  if (desktop != TestDesktop::offscreen) {
    if (desktop == TestDesktop::wayland) {
      sway = std::make_unique<SwayDesktop>();
      ::setenv("DISPLAY", sway->x11Display().c_str(), 1);
      ::setenv("WAYLAND_DISPLAY", sway->waylandDisplay().c_str(), 1);
    } else {
      xvfb = smallScreen ? std::make_unique<XvfbDisplay>(smallScreenWidth, smallScreenHeight)
                         : std::make_unique<XvfbDisplay>();
      ::setenv("DISPLAY", xvfb->name().c_str(), 1);
      ::unsetenv("WAYLAND_DISPLAY");
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    sessionBus = std::make_unique<PrivateBus>();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus->address().toUtf8().constData(), 1);
  } else {
    const auto screens = runtime.path() / "offscreen-screens.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before Qt
    // reads it. With a dpr of 1, a small screen is 1024 by 600 in both logical and device pixels.
    std::ofstream(screens) << "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": "
                           << (smallScreen ? smallScreenWidth : offscreenScreenWidth) << ", \"height\": "
                           << (smallScreen ? smallScreenHeight : offscreenScreenHeight)
                           << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
    // Nothing in these tests may reach the user's desktop: no display, no session bus.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  int result = 1;
  {
    // The constructor connects to the platform chosen above; the inner block ends the application
    // while its display and bus still run.
    QApplication application(argc, argv);
    // Null on the other desktops is never stored, so testSway() throws there.
    if (sway) setTestSway(sway.get());
    result = RUN_ALL_TESTS();
    setTestSway(nullptr);
  }
  return result;
}

ProcessResult runServingEvents(const std::vector<std::string>& arguments, const std::string& input,
                               std::chrono::milliseconds timeout) {
  // Shared with the thread, which outlives this call when the program hangs.
  struct Run {
    std::atomic<bool> done{false};
    ProcessResult result;
    std::optional<std::string> failure;
  };
  auto run = std::make_shared<Run>();
  // Captures copies, since the caller's arguments may be gone when a detached thread still uses
  // them.
  std::thread runner([run, arguments, input] {
    try {
      Subprocess process(arguments, input);
      run->result.output = process.finish();
      run->result.exitCode = process.exitCode();
    } catch (const std::exception& error) {
      // An exception leaving a thread would end the process, so its text is carried over and
      // rethrown by the caller.
      run->failure = error.what();
    }
    // Stored last: whoever sees true can read the result and the failure without a lock.
    run->done = true;
  });
  if (!QTest::qWaitFor([&] { return run->done.load(); }, static_cast<int>(timeout.count()))) {
    // Joining would hang along with the program, and destroying a joinable thread would end the
    // process.
    runner.detach();
    throw std::runtime_error(arguments.front() + " did not finish in time");
  }
  runner.join();
  if (run->failure) throw std::runtime_error(*run->failure);
  return run->result;
}

std::optional<std::vector<std::string>> waitForLine(ChildProcess& program, const std::regex& pattern, std::string& log,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    // The short limit keeps Qt's events from waiting long; a round without a line goes on until
    // the deadline.
    const auto line = program.readLine(std::chrono::milliseconds(20));
    if (!line) continue;
    log += *line + "\n";
    std::smatch match;
    // The groups are copied out because the match points into `line`. For example, "port=(\d+)" on
    // "port=80 up" gives "port=80" and "80".
    if (std::regex_search(*line, match, pattern)) return std::vector<std::string>(match.begin(), match.end());
  }
  return std::nullopt;
}

}  // namespace velto::testing
