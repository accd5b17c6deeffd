// The tray application as a program: started as a user's session would start it, on this
// test's Xvfb display and private session bus, with its own home folder.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "platform/UserDefaults.hpp"
#include "FakeNotificationServer.hpp"
#include "FakeStatusNotifierWatcher.hpp"
#include "FlockWaiters.hpp"
#include "ObjectThread.hpp"
#include "Openbox.hpp"
#include "PrivateBus.hpp"
#include "QtTestRun.hpp"
#include "TempFolder.hpp"
#include "XvfbDisplay.hpp"
#include "kit/Onboarding.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/FileLock.hpp"
#include "platform/UserDefaults.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr const char* serviceName = "org.velto.Velto";

class VeltoAppX11 : public ::testing::Test {
 protected:
  VeltoAppX11() {
    notifications_ = served_.make<testing::FakeNotificationServer>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-notifications"));
    fs::create_directories(home_.path() / "Downloads");
  }
  ~VeltoAppX11() override { QDBusConnection::disconnectFromBus("velto-app-host"); }

  // A tray host's watcher: the application's icon registers with it.
  void startTrayHost() {
    watcher_ = served_.make<testing::FakeStatusNotifierWatcher>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-watcher"));
  }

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

  // Reads the program's lines until one matches; the match's groups.
  std::optional<std::vector<std::string>> waitForLine(ChildProcess& program, const std::regex& pattern,
                                                      std::chrono::milliseconds timeout = 60s) {
    return testing::waitForLine(program, pattern, log_, timeout);
  }

  // The notifications the server has shown so far.
  QList<testing::ReceivedNotification> notifications() {
    QList<testing::ReceivedNotification> received;
    served_.run([&] { received = notifications_->received(); });
    return received;
  }

  // Keeps the program's output flowing (a full pipe would stop it) and keeps it for failures.
  void pump(ChildProcess& program) {
    while (const auto line = program.readLine(0ms)) log_ += *line + "\n";
  }

  QString trayItem() {
    QString item;
    if (watcher_ == nullptr) return item;
    served_.run([&] { item = watcher_->firstItemService(); });
    return item;
  }

  bool nameHasOwner(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
  }

  // A program on the display the application uses: the test's own, or `display_` when set.
  testing::ProcessResult onDisplay(std::vector<std::string> line) {
    if (!display_.empty()) line.insert(line.begin(), {"env", "DISPLAY=" + display_});
    return testing::runServingEvents(line);
  }

  // X windows titled "Velto" that are mapped.
  std::string visibleWindows() { return windowsTitled("Velto"); }

  // The mapped X windows with exactly this title.
  std::string windowsTitled(const std::string& title) {
    return onDisplay({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).output;
  }

  // As for a user who has been through the welcome: no welcome window comes up at start, where
  // the window manager would hand it the focus (taking it from the popover) whenever it maps
  // it or another window of ours closes.
  void finishWelcome() {
    OnboardingStore(std::make_shared<UserDefaults>(home_.path() / ".config/velto/standard.json"),
                    {OnboardingSteps::allCases.begin(), OnboardingSteps::allCases.end()})
        .finish();
  }

  // The window manager's active window (0 for none) and the windows it manages, from the root
  // window's properties.
  std::pair<unsigned long, std::vector<unsigned long>> managedWindows() {
    const std::string root = onDisplay({"xprop", "-root", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"}).output;
    std::pair<unsigned long, std::vector<unsigned long>> windows{0, {}};
    std::istringstream lines(root);
    const std::regex id("0x[0-9a-fA-F]+");
    for (std::string line; std::getline(lines, line);) {
      const bool active = line.rfind("_NET_ACTIVE_WINDOW", 0) == 0;
      for (std::sregex_iterator it(line.begin(), line.end(), id), end; it != end; ++it) {
        const unsigned long window = std::stoul(it->str(), nullptr, 16);
        if (active)
          windows.first = window;
        else
          windows.second.push_back(window);
      }
    }
    return windows;
  }

  // The window manager is done with `window` (an id as xdotool prints it): it manages it no
  // more. (Where nothing else takes the focus, openbox leaves the closed window named active.)
  bool windowManagerLetGo(const std::string& window) {
    const auto managed = managedWindows().second;
    return std::find(managed.begin(), managed.end(), std::stoul(window)) == managed.end();
  }

  // Opens the popover from the tray and "Settings…" in its bottom bar, right of centre before
  // the "⋯" button; the settings window's id, empty when it did not open.
  std::string openSettings(ChildProcess& app) {
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-host");
    auto activate =
        QDBusMessage::createMethodCall(trayItem(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
    activate << 10 << 10;
    host.asyncCall(activate);
    std::string popover;
    if (!QTest::qWaitFor([&] { return pump(app), !(popover = visibleWindows()).empty(); }, 30000)) return {};
    popover = popover.substr(0, popover.find('\n'));
    // "Settings…" ends about 40 pixels from the right edge. The popover may still grow (a notice
    // line comes in after start), so each try reads its size anew.
    const auto clickSettings = [&] {
      const std::string geometry = onDisplay({"xdotool", "getwindowgeometry", "--shell", popover}).output;
      std::smatch width;
      std::smatch height;
      if (!std::regex_search(geometry, width, std::regex("WIDTH=([0-9]+)")) ||
          !std::regex_search(geometry, height, std::regex("HEIGHT=([0-9]+)")))
        return;
      onDisplay({"xdotool", "mousemove", "--window", popover, std::to_string(std::stoi(width[1]) - 80),
                 std::to_string(std::stoi(height[1]) - 30), "click", "1"});
    };
    std::string settings;
    const auto opened = [&] { return pump(app), !(settings = windowsTitled("Velto Settings")).empty(); };
    // A click that lands while the popover still lays itself out misses: the next try reads its
    // size again.
    for (int attempt = 0; attempt < 5 && !opened(); ++attempt) {
      clickSettings();
      if (QTest::qWaitFor(opened, 3000)) break;
    }
    return settings.substr(0, settings.find('\n'));
  }

  testing::TempFolder home_;
  testing::PrivateBus systemBus_;
  testing::ObjectThread served_;
  testing::FakeStatusNotifierWatcher* watcher_ = nullptr;
  testing::FakeNotificationServer* notifications_ = nullptr;
  std::string log_;
  std::string display_;
};

TEST_F(VeltoAppX11, StartsInTheTrayRunsOnceAndQuitsOnSIGTERM) {
  startTrayHost();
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

// A session's end hangs up on the programs it started: SIGHUP ends the application as SIGTERM
// does, in order and with status 0, not at once.
TEST_F(VeltoAppX11, SIGHUPEndsItAsSIGTERMDoes) {
  startTrayHost();
  ChildProcess app(command(VELTO_APP));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !trayItem().isEmpty() && nameHasOwner(serviceName); }, 60000))
      << log_;
  EXPECT_EQ(app.terminate(30s, SIGHUP), 0) << log_;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !nameHasOwner(serviceName); }, 10000));
}

// Asked for its usage or its version, the program answers and ends; a mistake on the command
// line gets one line on stderr and status 2. Either way nothing starts. The bound is generous:
// a loaded machine may take long to start a sanitized program, and only its end matters here.
TEST_F(VeltoAppX11, HelpVersionAndMistakesEndWithoutStarting) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* answer;  // how the output starts
    bool oneLine;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: velto", false},
      {{"-h"}, 0, "Usage: velto", false},
      {{"--version"}, 0, "velto " VELTO_VERSION, true},
      {{"--bogus"}, 2, "velto: unknown option \"--bogus\"", true},
      {{"-x"}, 2, "velto: unknown option \"-x\"", true},
      {{"--reverse=1"}, 2, "velto: unknown option \"--reverse=1\"", true},
      {{"notes.txt"}, 2, "velto: unexpected argument \"notes.txt\"", true},
      {{"-platform"}, 2, "velto: option needs a value: \"-platform\"", true},
      {{"-platform", "offscreen", "--bogus"}, 2, "velto: unknown option \"--bogus\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const auto run = testing::runServingEvents(command(VELTO_APP, c.arguments), "", 180s);
    EXPECT_EQ(run.exitCode, c.status) << run.output;
    EXPECT_EQ(run.output.rfind(c.answer, 0), 0u) << run.output;
    if (c.oneLine) {
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    EXPECT_EQ(run.output.find("receiving on port"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(nameHasOwner(serviceName));
}

// An offer from another device (velto-peer) shows as a notification with Accept and Decline;
// Accept there lets the file arrive in Downloads, not executable even when the original was.
// Stock GNOME shows no tray icons: the window opens at start.
TEST_F(VeltoAppX11, WithoutATrayHostTheWindowOpensAtStart) {
  ChildProcess app(command(VELTO_APP));
  const auto shown = [&] {
    pump(app);
    return nameHasOwner(serviceName) && !visibleWindows().empty();
  };
  ASSERT_TRUE(QTest::qWaitFor(shown, 60000)) << log_;
  const auto window = visibleWindows();

  const auto second = testing::runServingEvents(command(VELTO_APP));
  EXPECT_EQ(second.exitCode, 0) << second.output;
  pump(app);
  EXPECT_EQ(visibleWindows(), window) << "the same one window";
  EXPECT_EQ(app.terminate(30s), 0) << log_;
}

// The first start in an empty home welcomes the user; once the welcome is finished, a later
// start does not show it again.
TEST_F(VeltoAppX11, TheWelcomeOpensAtTheFirstStartOnly) {
  startTrayHost();
  {
    ChildProcess app(command(VELTO_APP));
    std::string welcome;
    ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !(welcome = windowsTitled("Welcome to Velto")).empty(); },
                                60000))
        << log_;
    // Return walks the five steps; on the last it finishes, which closes the window. Each step
    // is stored as it is reached, and the finish as the version done: each Return waits for
    // the store to change before the next.
    const std::string id = welcome.substr(0, welcome.find('\n'));
    UserDefaults stored(home_.path() / ".config/velto/standard.json");
    const auto progress = [&] {
      return stored.string("velto.onboardingResume").value_or("") + "/" +
             std::to_string(stored.integer("velto.onboardingVersion").value_or(-1));
    };
    for (int step = 0; step < 5; ++step) {
      const std::string before = progress();
      testing::runServingEvents({"xdotool", "windowfocus", "--sync", id});
      testing::runServingEvents({"xdotool", "key", "--clearmodifiers", "Return"});
      ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), progress() != before; }, 60000))
          << "step " << step << " stays at " << before << "\n" << log_;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return pump(app), windowsTitled("Welcome to Velto").empty(); }, 30000))
        << "finishing closes the welcome\n" << log_;
    // A second start is answered only by a running application, after the close was handled.
    const auto second = testing::runServingEvents(command(VELTO_APP));
    EXPECT_NE(second.output.find("already running"), std::string::npos)
        << "closing the welcome does not end the application\n" << second.output;
    EXPECT_EQ(app.terminate(30s), 0) << log_;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !nameHasOwner(serviceName); }, 10000));

  ChildProcess again(command(VELTO_APP));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(again), nameHasOwner(serviceName) && !trayItem().isEmpty(); }, 60000))
      << log_;
  // The launch, which would open it, came before the tray item; a second start is handled after
  // both, so by its answer a welcome would have been mapped.
  const auto second = testing::runServingEvents(command(VELTO_APP));
  EXPECT_NE(second.output.find("already running"), std::string::npos) << second.output;
  pump(again);
  EXPECT_TRUE(windowsTitled("Welcome to Velto").empty()) << log_;
  EXPECT_EQ(again.terminate(30s), 0) << log_;
}

// "Settings…" in the popover's bottom bar, right of centre before the "⋯" button, opens the
// settings window in the popover's place.
TEST_F(VeltoAppX11, SettingsOpenFromThePopover) {
  startTrayHost();
  finishWelcome();
  ChildProcess app(command(VELTO_APP));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !trayItem().isEmpty(); }, 60000)) << log_;
  const std::string settings = openSettings(app);
  ASSERT_FALSE(settings.empty()) << log_;
  const std::string size = testing::runServingEvents({"xdotool", "getwindowgeometry", "--shell", settings}).output;
  EXPECT_NE(size.find("WIDTH=520"), std::string::npos) << size;
  EXPECT_NE(size.find("HEIGHT=520"), std::string::npos) << size;
  EXPECT_TRUE(QTest::qWaitFor([&] { return pump(app), visibleWindows().empty(); }, 10000)) << "the popover closed";
  EXPECT_EQ(app.terminate(30s), 0) << log_;
}

// Under a window manager, as a user has it: Settings closed with the window manager's close
// leaves nothing opening by itself, so the first click on the tray icon opens the popover (a
// popover that came back by itself took that click, which closed it), and the second closes it.
// The first click opens it however soon it comes after "Settings…" closed the popover.
// Each step waits for the window manager to have done with the one before: a window it has yet
// to manage, or to pass the focus on from, would take the focus from the popover, which then
// closes.
TEST_F(VeltoAppX11, TheFirstClickOnTheIconAfterSettingsCloseOpensThePopover) {
  testing::Openbox windowManager;
  startTrayHost();
  finishWelcome();
  ChildProcess app(command(VELTO_APP));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !trayItem().isEmpty(); }, 60000)) << log_;
  const std::string settings = openSettings(app);
  ASSERT_FALSE(settings.empty()) << log_;
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), visibleWindows().empty(); }, 30000)) << "the popover closed";

  // Alt+F4 is openbox's close of the active window, as the title bar's close button.
  onDisplay({"xdotool", "windowactivate", "--sync", settings});
  onDisplay({"xdotool", "key", "--clearmodifiers", "alt+F4"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), windowsTitled("Velto Settings").empty(); }, 30000)) << log_;
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), windowManagerLetGo(settings); }, 30000))
      << "openbox is done with Settings\n" << log_;

  // Each click is answered once the application has handled it, and what closing Settings
  // posted (a reopening) was handled before it.
  QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-app-host");
  auto activate =
      QDBusMessage::createMethodCall(trayItem(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  activate << 10 << 10;
  const auto click = [&] {
    const QDBusMessage reply = host.call(activate, QDBus::Block, 30000);
    return reply.type() == QDBusMessage::ReplyMessage;
  };
  ASSERT_TRUE(click());
  std::string popover;
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !(popover = visibleWindows()).empty(); }, 30000))
      << "the first click opens the popover\n" << log_;
  // Open, and the window manager has given it the focus: it stays until something takes that.
  const unsigned long popoverId = std::stoul(popover.substr(0, popover.find('\n')));
  EXPECT_TRUE(QTest::qWaitFor([&] { return pump(app), managedWindows().first == popoverId; }, 30000))
      << "the popover has the focus\n" << log_;
  EXPECT_FALSE(visibleWindows().empty()) << "the popover stays\n" << log_;
  ASSERT_TRUE(click());
  EXPECT_TRUE(QTest::qWaitFor([&] { return pump(app), visibleWindows().empty(); }, 30000)) << "the second closes it";
  EXPECT_EQ(app.terminate(30s), 0) << log_;
}

// A logout can take the X server away before anything asks the program to end; Qt then ends
// the program from inside its event loop. The name typed (pasted) just before is stored all
// the same: the settings file's lock is held meanwhile, so its write still waits when the
// display goes, and is made once the lock is free.
TEST_F(VeltoAppX11, TheNameTypedJustBeforeTheDisplayGoesIsStored) {
  testing::XvfbDisplay display;
  display_ = display.name();
  startTrayHost();
  finishWelcome();
  std::vector<std::string> line = command(VELTO_APP);
  line.insert(line.begin() + 1, "DISPLAY=" + display_);
  // Qt calls exit() from inside the event loop when the display goes: what main's frames hold is
  // never destroyed, which the leak check of a sanitized build would report as a failure.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  line.insert(line.begin() + 1,
              std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0");
  ChildProcess app(line);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), !trayItem().isEmpty(); }, 60000)) << log_;
  const std::string settings = openSettings(app);
  ASSERT_FALSE(settings.empty()) << log_;

  // The name to paste, on the display's clipboard (xclip stays as its owner).
  const std::string name = "Logout Laptop";
  onDisplay({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard >/dev/null 2>&1", name});
  const fs::path settingsFile = home_.path() / ".config" / "velto" / "app-group.json";
  fs::create_directories(settingsFile.parent_path());
  {
    // Writers wait for this lock: the pasted name's write cannot be made while the test holds it.
    FileLock held(fs::path(settingsFile).concat(".lock"));
    ASSERT_TRUE(held.held());
    // The name field of the General tab's "General" group, then the whole field replaced by
    // the clipboard.
    onDisplay({"xdotool", "mousemove", "--window", settings, "330", "346", "click", "1"});
    onDisplay({"xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pump(app), testing::someoneWaitsForFlock(fs::path(settingsFile).concat(".lock")); },
                                30000))
        << "the pasted name's write waits for the lock\n" << log_;
    display.stop();
    ASSERT_TRUE(waitForLine(app, std::regex("ending without leaving the event loop"), 30s)) << log_;
  }
  // Released: the write is made, and the program ends (Qt's status after a lost display).
  EXPECT_NE(app.waitForEnd(30s), std::nullopt) << log_;
  EXPECT_EQ(SettingsStore(std::make_shared<UserDefaults>(settingsFile), "unset").settings().name, name) << log_;
}

TEST_F(VeltoAppX11, AnOfferIsAcceptedFromItsNotification) {
  ChildProcess app(command(VELTO_APP));
  const auto receiving = waitForLine(app, std::regex("receiving on port ([0-9]+) as ([0-9a-f]{64})"));
  ASSERT_TRUE(receiving) << log_;
  const std::string port = (*receiving)[1];
  const std::string id = (*receiving)[2];

  testing::TempFolder peerHome;
  const auto original = peerHome.path() / "hello.sh";
  {
    std::ofstream file(original);
    file << "#!/bin/sh\necho hello\n";
  }
  fs::permissions(original, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const auto peerRoot = peerHome.path().string();
  ChildProcess sender({"env", "HOME=" + peerRoot, "XDG_CONFIG_HOME=" + peerRoot + "/.config",
                       "XDG_DATA_HOME=" + peerRoot + "/.local/share", "XDG_CACHE_HOME=" + peerRoot + "/.cache",
                       VELTO_PEER, "send", "--to", "127.0.0.1:" + port, "--id", id, "--file", original.string()});

  std::optional<testing::ReceivedNotification> offer;
  const auto offered = [&] {
    pump(app);
    for (const auto& notification : notifications())
      if (notification.summary.endsWith(" wants to send hello.sh")) offer = notification;
    return offer.has_value();
  };
  ASSERT_TRUE(QTest::qWaitFor(offered, 60000)) << log_;
  EXPECT_EQ(offer->body, "Not a known device.");
  EXPECT_EQ(offer->actionKeys(), (QStringList{"default", "accept", "decline"}));

  served_.run([&] { notifications_->invokeAction(offer->id, "accept"); });
  const auto arrived = home_.path() / "Downloads" / "hello.sh";
  const auto sent = [&] {
    pump(app);
    return fs::exists(arrived) && fs::file_size(arrived) == fs::file_size(original);
  };
  ASSERT_TRUE(QTest::qWaitFor(sent, 60000)) << log_;
  const auto mode = fs::status(arrived).permissions();
  EXPECT_EQ(mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), fs::perms::none);
  const auto received = [&] {
    pump(app);
    for (const auto& notification : notifications())
      if (notification.body.startsWith("hello.sh")) return true;
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(received, 30000)) << "the file's notification";
  EXPECT_EQ(app.terminate(30s), 0) << log_;
}

}  // namespace
}  // namespace velto
