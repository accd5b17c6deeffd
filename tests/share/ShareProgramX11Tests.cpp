// velto-share as a program on an X display of the test's own: its window, and "Close" clicked
// with the pointer ending the process with status 0 and nothing left in its cache.
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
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

// Files left in the user's outgoing folders, lock files aside.
std::vector<std::string> leftInCache(const fs::path& cache) {
  std::vector<std::string> left;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(cache / "velto" / "VeltoOutgoing", error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->is_regular_file() && entry->path().extension() != ".lock") left.push_back(entry->path().string());
  }
  return left;
}

TEST(ShareProgramX11, ItsWindowIsTheSheetAndCloseEndsTheProgram) {
  TempFolder home;
  PrivateBus systemBus;
  const fs::path file = home.path() / "notes.txt";
  std::ofstream(file) << "hello";
  const auto root = home.path().string();
  ChildProcess share({"env", "HOME=" + root, "XDG_CONFIG_HOME=" + root + "/.config",
                      "XDG_DATA_HOME=" + root + "/.local/share", "XDG_CACHE_HOME=" + root + "/.cache",
                      "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address().toStdString(), "QT_QPA_PLATFORM=xcb",
                      VELTO_SHARE, file.string(), "--text", "hi"});
  std::string window;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    window = runServingEvents({"xdotool", "search", "--onlyvisible", "--name", "^Send with Velto$"}).output;
    return !window.empty();
  }, 30000));
  window = window.substr(0, window.find('\n'));
  const auto geometry = runServingEvents({"xdotool", "getwindowgeometry", window}).output;
  EXPECT_NE(geometry.find("Geometry: 380x440"), std::string::npos) << geometry;

  // "Close" sits at the right end of the title row.
  QTest::qWait(300);
  runServingEvents({"xdotool", "mousemove", "--window", window, "350", "28", "click", "1"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended(share.pid()); }, 30000)) << "the program did not end";
  EXPECT_EQ(share.terminate(5s), 0);
  EXPECT_EQ(leftInCache(home.path() / ".cache"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velto::testing
