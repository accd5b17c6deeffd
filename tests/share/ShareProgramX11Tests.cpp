// velto-share as a program on an X display of the test's own: its window, and "Close" clicked
// with the pointer, SIGTERM or SIGINT ending the process with status 0 and nothing left in its
// cache.
#include <signal.h>

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
#include "PrivateBus.hpp"
#include "QtTestRun.hpp"
#include "TempFolder.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether the process has ended (and waits to be reaped).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto state = line.find(") ");
  return state == std::string::npos || line.compare(state + 2, 1, "Z") == 0;
}

// What the program left in the user's cache folders (each parent's own lock file aside):
// instance folders, their owner locks, copies.
std::vector<std::string> leftInCache(const fs::path& cache) {
  std::vector<std::string> left;
  std::error_code error;
  for (fs::directory_iterator parent(cache / "velto", error), end; !error && parent != end; parent.increment(error)) {
    std::error_code inner;
    for (fs::directory_iterator entry(parent->path(), inner), last; !inner && entry != last; entry.increment(inner))
      if (entry->path().filename() != ".lock") left.push_back(entry->path().string());
  }
  return left;
}

// velto-share with `items`, its home in `home`, on the test's display.
ChildProcess startShare(const TempFolder& home, const PrivateBus& systemBus, const std::vector<std::string>& items) {
  const auto root = home.path().string();
  std::vector<std::string> command{"env", "HOME=" + root, "XDG_CONFIG_HOME=" + root + "/.config",
                                   "XDG_DATA_HOME=" + root + "/.local/share", "XDG_CACHE_HOME=" + root + "/.cache",
                                   "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address().toStdString(),
                                   "QT_QPA_PLATFORM=xcb", VELTO_SHARE};
  command.insert(command.end(), items.begin(), items.end());
  return ChildProcess(command);
}

// The id of the sheet's window once it shows; empty when it did not.
std::string waitForWindow() {
  std::string window;
  const bool shown = QTest::qWaitFor([&] {
    window = runServingEvents({"xdotool", "search", "--onlyvisible", "--name", "^Send with Velto$"}).output;
    return !window.empty();
  }, 30000);
  return shown ? window.substr(0, window.find('\n')) : std::string();
}

TEST(ShareProgramX11, ItsWindowIsTheSheetAndCloseEndsTheProgram) {
  TempFolder home;
  PrivateBus systemBus;
  const fs::path file = home.path() / "notes.txt";
  std::ofstream(file) << "hello";
  ChildProcess share = startShare(home, systemBus, {file.string(), "--text", "hi"});
  const std::string window = waitForWindow();
  ASSERT_FALSE(window.empty()) << "no window";
  const auto geometry = runServingEvents({"xdotool", "getwindowgeometry", window}).output;
  EXPECT_NE(geometry.find("Geometry: 380x440"), std::string::npos) << geometry;

  // "Close" sits at the right end of the title row. A click that comes before the program has
  // put the window on screen is lost: it is clicked again until the program ends.
  bool closed = false;
  for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
    runServingEvents({"xdotool", "mousemove", "--window", window, "350", "28", "click", "1"});
    closed = QTest::qWaitFor([&] { return ended(share.pid()); }, 3000);
  }
  ASSERT_TRUE(closed) << "the program did not end";
  EXPECT_EQ(share.terminate(5s), 0);
  EXPECT_EQ(leftInCache(home.path() / ".cache"), std::vector<std::string>{});
}

// A logout, kill or Ctrl+C ends the sheet as "Close" does, not the process where it stands.
TEST(ShareProgramX11, StopSignalsEndTheSheetAsCloseDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    TempFolder home;
    PrivateBus systemBus;
    const fs::path file = home.path() / "notes.txt";
    std::ofstream(file) << "hello";
    ChildProcess share = startShare(home, systemBus, {file.string(), "--text", "hi"});
    ASSERT_FALSE(waitForWindow().empty()) << "no window";

    ::kill(share.pid(), signal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(share.pid()); }, 30000)) << "the program did not end";
    EXPECT_EQ(share.terminate(5s), 0);
    EXPECT_EQ(leftInCache(home.path() / ".cache"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velto::testing
