// The tray application as a program: started as a user's session would start it, on this
// test's Xvfb display and private session bus, with its own home folder.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "FakeNotificationServer.hpp"
#include "FakeStatusNotifierWatcher.hpp"
#include "ObjectThread.hpp"
#include "PrivateBus.hpp"
#include "QtTestRun.hpp"
#include "TempFolder.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr const char* serviceName = "org.velto.Velto";

class VeltoAppX11 : public ::testing::Test {
 protected:
  VeltoAppX11() {
    watcher_ = served_.make<testing::FakeStatusNotifierWatcher>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-watcher"));
    notifications_ = served_.make<testing::FakeNotificationServer>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-notifications"));
    fs::create_directories(home_.path() / "Downloads");
  }
  ~VeltoAppX11() override { QDBusConnection::disconnectFromBus("velto-app-host"); }

  // The program in its own home; the system bus is one of the test's, without Avahi, so that
  // nothing is announced on the machine's network. Its log shares its output.
  std::vector<std::string> command(const std::string& program, const std::vector<std::string>& arguments = {}) {
    const auto home = home_.path().string();
    std::vector<std::string> line{"env",
                                  "HOME=" + home,
                                  "XDG_CONFIG_HOME=" + home + "/.config",
                                  "XDG_DATA_HOME=" + home + "/.local/share",
                                  "XDG_CACHE_HOME=" + home + "/.cache",
                                  "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.address().toStdString(),
                                  "QT_QPA_PLATFORM=xcb",
                                  "sh",
                                  "-c",
                                  "exec \"$0\" \"$@\" 2>&1",
                                  program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
  }

  // Reads the program's lines until one matches; the first group of the match.
  std::optional<std::string> waitForLine(ChildProcess& program, const std::regex& pattern,
                                         std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      const auto line = program.readLine(100ms);
      if (!line) continue;
      log_ += *line + "\n";
      std::smatch match;
      if (std::regex_search(*line, match, pattern)) return match.size() > 1 ? match[1].str() : match[0].str();
    }
    return std::nullopt;
  }

  // Keeps the program's output flowing (a full pipe would stop it) and keeps it for failures.
  void pump(ChildProcess& program) {
    while (const auto line = program.readLine(0ms)) log_ += *line + "\n";
  }

  QString trayItem() {
    QString item;
    served_.run([&] { item = watcher_->firstItemService(); });
    return item;
  }

  bool nameHasOwner(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
  }

  // X windows titled "Velto" that are mapped.
  std::string visibleWindows() {
    return testing::runServingEvents({"xdotool", "search", "--onlyvisible", "--name", "^Velto$"}).output;
  }

  testing::TempFolder home_;
  testing::PrivateBus systemBus_;
  testing::ObjectThread served_;
  testing::FakeStatusNotifierWatcher* watcher_ = nullptr;
  testing::FakeNotificationServer* notifications_ = nullptr;
  std::string log_;
};

TEST_F(VeltoAppX11, StartsInTheTrayRunsOnceAndQuitsOnSIGTERM) {
  ChildProcess app(command(VELTO_APP));
  const auto ready = [&] {
    pump(app);
    return !trayItem().isEmpty() && nameHasOwner(serviceName);
  };
  ASSERT_TRUE(QTest::qWaitFor(ready, 60000)) << "the tray item and the single-instance name\n" << log_;
  const QString item = trayItem();
  EXPECT_TRUE(visibleWindows().empty()) << "with a tray the popover waits for a click";

  // The tray host's click opens the popover.
  QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-host");
  auto activate = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  activate << 10 << 10;
  host.asyncCall(activate);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !visibleWindows().empty(); }, 30000)) << "the popover shows";
  host.asyncCall(activate);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), visibleWindows().empty(); }, 30000)) << "a second click closes it";

  // A second start shows the first one's popover and ends.
  const auto second = testing::runServingEvents(command(VELTO_APP));
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("already running"), std::string::npos) << second.output;
  EXPECT_TRUE(QTest::qWaitFor([&] { return pump(app), !visibleWindows().empty(); }, 30000))
      << "the first one's popover shows";
  EXPECT_EQ(trayItem(), item) << "still one tray item";

  EXPECT_EQ(app.terminate(30s), 0) << log_;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !nameHasOwner(serviceName); }, 10000));
}

}  // namespace
}  // namespace velto
