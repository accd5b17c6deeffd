// velto-share as a program: beside velto-peer on loopback and velto in the same home, each in
// an environment without a session bus (secrets in the file store) and with a system bus of
// the test's own without Avahi, so that nothing is announced or browsed on the machine's
// network.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
#include "PrivateBus.hpp"
#include "QtTestRun.hpp"
#include "TempFolder.hpp"
#include "share/ShareProgram.hpp"
#include "share/ShareSendView.hpp"
#include "share/ShareViewController.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/devices/DeviceTile.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the real programs as child processes in a temporary home and checks the shared identity,
// the command line and one complete send. SetUp prepares the environment of the test process
// itself, which matters because the last test also runs ShareProgram in-process. command() builds
// the matching environment for a child but leaves the system bus address out, so a child has that
// one only by inheritance. Programs given the same home share its stored identity and paired
// devices, and a second home makes a second device.
class ShareProgramTest : public IsolatedHome {
 protected:
  void SetUp() override {
    IsolatedHome::SetUp();
    unset("DBUS_SESSION_BUS_ADDRESS");
    set("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address().toStdString());
  }

  // A program in the home `at` (this test's by default), offscreen, its errors in its output.
  static std::vector<std::string> command(const std::string& program, const std::vector<std::string>& arguments,
                                          const fs::path& at) {
    // The shell takes the program as $0 and the arguments as "$@", so paths and texts with spaces
    // need no quoting. exec replaces the shell, so signals and the exit status belong to the
    // program itself.
    std::vector<std::string> line{"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                  "HOME=" + at.string(), "XDG_CONFIG_HOME=" + (at / ".config").string(),
                                  "XDG_DATA_HOME=" + (at / ".local/share").string(),
                                  "XDG_CACHE_HOME=" + (at / ".cache").string(), "QT_QPA_PLATFORM=offscreen",
                                  "sh", "-c", "exec \"$0\" \"$@\" 2>&1", program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
  }
  std::vector<std::string> command(const std::string& program, const std::vector<std::string>& arguments = {}) {
    return command(program, arguments, home());
  }

  // The qualified call is needed: inside the class this member hides the free function of the same
  // name. The result is empty when no line matched, so callers assert it before they read the
  // groups.
  std::optional<std::vector<std::string>> waitForLine(ChildProcess& program, const std::regex& pattern) {
    return testing::waitForLine(program, pattern, log_);
  }

  std::string log_;

 private:
  // A member, so the bus exists before SetUp reads its address and outlives the test body.
  PrivateBus systemBus_;
};

const std::regex deviceID("^([0-9a-f]{64})$");

TEST_F(ShareProgramTest, TheThreeProgramsAreOneDevice) {
  const auto shared = runServingEvents(command(VELTO_SHARE, {"--print-device-id"}));
  ASSERT_EQ(shared.exitCode, 0) << shared.output;
  std::smatch match;
  // Without a line break find gives npos and the whole output is taken. The string needs a name
  // because match keeps iterators into it.
  const std::string printed = shared.output.substr(0, shared.output.find('\n'));
  ASSERT_TRUE(std::regex_match(printed, match, deviceID)) << shared.output;
  const std::string id = match[1];

  {
    // Port 0 lets the system choose a free port. The block destroys this process before the app
    // starts on the same home.
    ChildProcess peer(command(VELTO_PEER, {"serve", "--port", "0", "--host", "127.0.0.1"}));
    const auto ready = waitForLine(peer, std::regex("\"ready\":true.*\"id\":\"([0-9a-f]{64})\""));
    ASSERT_TRUE(ready) << log_;
    EXPECT_EQ((*ready)[1], id);
  }
  {
    ChildProcess app(command(VELTO_APP));
    const auto receiving = waitForLine(app, std::regex("receiving on port [0-9]+ as ([0-9a-f]{64})"));
    ASSERT_TRUE(receiving) << log_;
    EXPECT_EQ((*receiving)[1], id);
    EXPECT_EQ(app.terminate(30s), 0) << log_;
  }
  // Asked once more after the other two have run, to show that neither replaced the stored
  // identity.
  const auto again = runServingEvents(command(VELTO_SHARE, {"--print-device-id"}));
  EXPECT_EQ(again.output.substr(0, 64), id);
}

TEST_F(ShareProgramTest, AnIdentityThatCannotBeStoredIsNotPrinted) {
  // A file where the secrets' folder belongs: no identity can be read or kept.
  fs::create_directories(home() / ".local/share/velto");
  std::ofstream(home() / ".local/share/velto/secrets") << "not a folder\n";
  const auto run = runServingEvents(command(VELTO_SHARE, {"--print-device-id"}));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // rfind from position 0 tests for a prefix, which leaves the reason after the colon open.
  EXPECT_EQ(run.output.rfind("velto-share: cannot read this device's identity: ", 0), 0u) << run.output;
}

TEST_F(ShareProgramTest, CommandLine) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    // The whole output for status 2, otherwise only its beginning.
    std::string output;
  } cases[] = {
      {{"--version"}, 0, "velto-share " VELTO_VERSION "\n"},
      {{"--help"}, 0, "Usage: velto-share [--text T] [--] ARG..."},
      {{"--frobnicate"}, 2, "velto-share: unknown option \"--frobnicate\" (see velto-share --help)\n"},
      {{"a.txt", "--text"}, 2, "velto-share: --text needs the text to send (see velto-share --help)\n"},
      {{}, 2, "velto-share: nothing to send: name a file or a link, or give --text (see velto-share --help)\n"},
      {{"--"}, 2, "velto-share: nothing to send: name a file or a link, or give --text (see velto-share --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto run = runServingEvents(command(VELTO_SHARE, c.arguments));
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
    // A mistake is one line, and nothing started: no window, no log.
    if (c.status == 2) {
      EXPECT_EQ(run.output, c.output);
    }
  }
}

TEST_F(ShareProgramTest, AClickOnAPairedDeviceSendsTheFileAndTheProgramEndsASecondLater) {
  const fs::path peerHome = root() / "peer";
  const fs::path downloads = root() / "received";
  fs::create_directories(downloads);
  // The peer has a home of its own and so another identity than the sender.
  ChildProcess peer(command(VELTO_PEER, {"serve", "--port", "0", "--host", "127.0.0.1", "--downloads",
                                         downloads.string(), "--name", "Peer laptop"},
                            peerHome));
  const auto ready = waitForLine(peer, std::regex("\"ready\":true,\"port\":([0-9]+),\"id\":\"([0-9a-f]{64})\""));
  ASSERT_TRUE(ready) << log_;
  const std::string port = (*ready)[1];
  const std::string peerID = (*ready)[2];
  // Pairing runs in this test's home, where the ShareProgram below finds the peer as a known
  // device.
  const auto paired = runServingEvents(command(VELTO_PEER, {"pair", "--to", "127.0.0.1:" + port, "--id", peerID}));
  ASSERT_EQ(paired.exitCode, 0) << paired.output;

  const fs::path report = root() / "report.txt";
  std::ofstream(report) << "numbers\n";
  ShareProgram program;
  std::optional<int> status;
  auto ended = std::chrono::steady_clock::now();
  // The callback takes the time itself, so the polling below adds nothing to the measured delay.
  program.open({SharedItem::files({report})}, [&](int code) {
    status = code;
    ended = std::chrono::steady_clock::now();
  });
  DeviceTile* tile = nullptr;
  // The picker is null until the sheet has one, and the tile is null until the peer is listed, so
  // both are looked up afresh on each poll.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto* sheet = program.window()->sheet();
    tile = sheet->picker() ? sheet->picker()->tile(peerID) : nullptr;
    return tile != nullptr;
  }, 30000));
  EXPECT_EQ(tile->name(), QStringLiteral("Peer laptop"));
  QTest::mouseClick(tile, Qt::LeftButton);

  ASSERT_TRUE(waitForLine(peer, std::regex("\"event\":\"transferFinished\""))) << log_;
  const auto finished = std::chrono::steady_clock::now();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 30000));
  EXPECT_EQ(*status, 0);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ended - finished);
  // Counted from when the test read the peer's event: an end 1250 ms later passes, one after 300
  // ms fails. The upper bound leaves room for a slow machine.
  EXPECT_GE(after, 1000ms);
  EXPECT_LE(after, 5000ms);
  EXPECT_FALSE(program.window()->isVisible());
  std::ifstream arrived(downloads / "report.txt");
  std::string line;
  // getline drops the line break that was written, and a missing file leaves the line empty, which
  // fails the comparison.
  std::getline(arrived, line);
  EXPECT_EQ(line, "numbers");
}

}  // namespace
}  // namespace velto::testing
