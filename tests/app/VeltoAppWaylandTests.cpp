// The tray application started as a program in a Wayland session (a headless sway with
// XWayland): its windows are X11 ones, its clipboard is the compositor's data-control.
#include <regex>

#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "PrivateBus.hpp"
#include "QtTestRun.hpp"
#include "TempFolder.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(VeltoAppWayland, WatchesTheClipboardThroughDataControlAndQuitsOnSIGTERM) {
  testing::TempFolder home;
  // A system bus of the test's own, without Avahi: nothing is announced on the network.
  testing::PrivateBus systemBus;
  const auto root = home.path().string();
  testing::ChildProcess app({"env", "HOME=" + root, "XDG_CONFIG_HOME=" + root + "/.config",
                             "XDG_DATA_HOME=" + root + "/.local/share", "XDG_CACHE_HOME=" + root + "/.cache",
                             "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address().toStdString(), "sh", "-c",
                             "exec \"$0\" 2>&1", VELTO_APP});
  std::string log;
  const auto chosen = testing::waitForLine(app, std::regex("clipboard through the compositor's (\\w+)"), log, 60s);
  ASSERT_TRUE(chosen) << log;
  EXPECT_EQ(chosen->at(1), "zwlr_data_control_manager_v1");
  EXPECT_EQ(app.terminate(30s), 0) << log;
}

}  // namespace
}  // namespace velto
