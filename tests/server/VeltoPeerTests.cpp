#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "NoSessionBus.hpp"
#include "PeerProgram.hpp"
#include "TestPeer.hpp"
#include "kit/WireBodies.hpp"
#include "Subprocess.hpp"
#include "TLSTestClient.hpp"
#include "TempFolder.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/UserDefaults.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// The peer keeps its identity where the application does: here, in the test's own home and
// never in the user's keyring.
class VeltoPeerTest : public IsolatedHome {
 private:
  NoSessionBus noBus_;
};

TEST_F(VeltoPeerTest, ServesInfoUntilTerminated) {
  PeerProgram peer({"serve", "--port", "0", "--name", "Bench Peer", "--not-receiving", "--unknown-policy", "onlyMine"});
  const auto ready = peer.line();
  ASSERT_TRUE(ready && ready->is_object());
  ASSERT_EQ(peer.lines().front().rfind(R"({"ready":true,"port":)", 0), 0u) << peer.lines().front();
  const auto port = (*ready)["port"].get<int>();
  const auto id = (*ready)["id"].get<std::string>();
  EXPECT_GT(port, 0);
  EXPECT_EQ(id.size(), 64u);

  TLSTestClient client(static_cast<std::uint16_t>(port));
  const auto info = client.roundTrip(httpRequest("GET", "/v1/info"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->json(), Json::parse(R"({"v":2,"id":")" + id +
                                      R"(","name":"Bench Peer","platform":"macos","receiving":false})"));
  if (Subprocess::onPath("curl")) {
    Subprocess curl({"curl", "-sk", "https://127.0.0.1:" + std::to_string(port) + "/v1/info"});
    EXPECT_EQ(json::parse(curl.finish()).value_or(Json())["id"], id);
  }

  EXPECT_EQ(peer.terminate(), 0);
  EXPECT_EQ(peer.line(), Json::parse(R"({"event":"activeTransfersChanged","count":0})"));
  EXPECT_EQ(peer.lines().back(), R"({"event":"activeTransfersChanged","count":0})");

  // The flags went into the stored settings, and the identity stays.
  const auto stored = SettingsStore(UserDefaults::appGroup(), "other").settings();
  EXPECT_EQ(stored.name, "Bench Peer");
  EXPECT_FALSE(stored.receiving);
  EXPECT_EQ(stored.unknownPolicy, UnknownPolicy::onlyMine);
  PeerProgram again({"serve", "--port", "0"});
  const auto second = again.line();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["id"], id);
  EXPECT_EQ(again.terminate(), 0);
}

TEST_F(VeltoPeerTest, CommandLineMistakesAreToldInOneLine) {
  Subprocess help({VELTO_PEER, "serve", "--help"});
  const auto text = help.finish();
  EXPECT_EQ(help.exitCode(), 0);
  for (const char* option : {"--host", "--port", "--name", "--downloads", "--offers", "--pairings", "--decision-timeout",
                             "--transfer-expiry", "--sweep-interval", "--pairing-ttl", "--not-receiving",
                             "--known-policy", "--unknown-policy", "--clipboard-sync", "--clipboard", "--version",
                             "SIGTERM"})
    EXPECT_NE(text.find(option), std::string::npos) << option;

  Subprocess version({VELTO_PEER, "--version"});
  EXPECT_EQ(version.finish(), std::string("velto-peer ") + VELTO_VERSION + "\n");
  EXPECT_EQ(version.exitCode(), 0);

  for (const auto& wrong : {std::vector<std::string>{"serve", "--offers", "maybe"},
                            {"serve", "--port", "70000"},
                            {"serve", "--decision-timeout", "-1"},
                            {"serve", "--bogus"},
                            {"serve", "--name"},
                            {"fly"},
                            {}}) {
    // Standard error only: the usage does not follow the message.
    std::vector<std::string> arguments{"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", VELTO_PEER};
    arguments.insert(arguments.end(), wrong.begin(), wrong.end());
    Subprocess run(arguments);
    const auto said = run.finish();
    const auto where = wrong.empty() ? std::string("(nothing)") : wrong.back();
    EXPECT_EQ(run.exitCode(), 2) << where;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("velto-peer: ", 0), 0u) << said;
    EXPECT_NE(said.find("(see velto-peer --help)\n"), std::string::npos) << said;
  }
}

// --help opens with the list of commands, before serve's long usage; each command listed is one
// the program takes (its own --help answers with status 0, where an unknown one gets 2).
TEST_F(VeltoPeerTest, HelpOpensWithTheCommandsItTakes) {
  Subprocess help({VELTO_PEER, "--help"});
  const auto text = help.finish();
  ASSERT_EQ(help.exitCode(), 0);
  EXPECT_EQ(text.rfind("Usage: velto-peer COMMAND [options]\n", 0), 0u) << text;
  const auto commandsAt = text.find("\nCommands:\n");
  const auto serveAt = text.find("Usage: velto-peer serve [options]");
  ASSERT_NE(commandsAt, std::string::npos) << text;
  ASSERT_LT(commandsAt, serveAt) << text;

  // The list's lines: two spaces, the command (one word, or "clip" and its word), its meaning.
  std::istringstream list(text.substr(commandsAt + 11, serveAt - commandsAt - 11));
  std::set<std::string> listed;
  for (std::string line; std::getline(list, line) && !line.empty();) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;  // a meaning's second line
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "clip") {
      std::string sub;
      words >> sub;
      command += " " + sub;
    }
    listed.insert(command);
  }
  EXPECT_EQ(listed, (std::set<std::string>{"serve", "pair", "send", "unpair", "clip push", "clip current",
                                           "clip fetch", "advertise", "browse"}));
  for (const auto& command : listed) {
    std::vector<std::string> arguments{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", VELTO_PEER};
    std::istringstream words(command);
    for (std::string word; words >> word;) arguments.push_back(word);
    arguments.push_back("--help");
    Subprocess run(arguments);
    const auto said = run.finish();
    EXPECT_EQ(run.exitCode(), 0) << command << ": " << said;
  }
}

TEST_F(VeltoPeerTest, SaysNothingOfAdvertisingItDoesNotDoAndAStartErrorOnce) {
  // Standard error joins the output, so the lines tell what it says.
  const std::vector<std::string> joined{"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
  PeerProgram quiet({"serve", "--port", "0", "--name", "Quiet"}, joined);
  ASSERT_TRUE(quiet.lineWhere([](const Json& line) { return line.is_object() && line.contains("ready"); }));
  EXPECT_EQ(quiet.terminate(), 0);
  for (const auto& line : quiet.lines()) {
    EXPECT_EQ(line.find("Advertising"), std::string::npos) << line;
    EXPECT_EQ(line.find("Registered"), std::string::npos) << line;
  }

  Subprocess wrongHost({"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", VELTO_PEER, "serve", "--host", "1.2.3.4",
                        "--port", "0"});
  const auto said = wrongHost.finish();
  EXPECT_EQ(wrongHost.exitCode(), 1);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("1.2.3.4"), std::string::npos) << said;
}

TEST_F(VeltoPeerTest, RaisesItsLimitOfOpenFilesToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= 256) GTEST_SKIP() << "the hard limit is too low to tell";
  PeerProgram peer({"serve", "--port", "0"}, {"/bin/sh", "-c", "ulimit -Sn 256 && exec \"$@\"", "sh"});
  ASSERT_TRUE(peer.line());
  std::ifstream limits("/proc/" + std::to_string(peer.pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
  }
  std::istringstream fields(line.substr(std::string("Max open files").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, hard);
  EXPECT_EQ(hard, limit.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_max));
  EXPECT_EQ(peer.terminate(), 0);
}

// The limit is read back once raised: where it stays low, the bound of open connections is
// lowered to fit it (a socket and an upload's part file each, beside what the process keeps),
// and the log says so.
TEST_F(VeltoPeerTest, KeepsItsConnectionsWithinTheOpenFileLimitItGot) {
  const std::vector<std::string> limited{"/bin/sh", "-c", "ulimit -n 300 && exec \"$@\" 2>&1", "sh"};
  PeerProgram peer({"serve", "--port", "0"}, limited);
  ASSERT_TRUE(peer.lineWhere([](const Json& line) { return line.is_object() && line.contains("ready"); }));
  EXPECT_EQ(peer.terminate(), 0);
  const auto lines = peer.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("at most 118 connections, not 1024: the process may open 300 files") !=
                                   std::string::npos;
                          }),
            1);
}

TEST_F(VeltoPeerTest, EachReceiverHasAnIncomingFolderOfItsOwnOnDisk) {
  const auto parent = home() / ".cache" / "velto" / "VeltoIncoming";
  const auto owned = [&] {
    std::set<std::string> folders;
    if (std::filesystem::exists(parent))
      for (const auto& entry : std::filesystem::directory_iterator(parent))
        if (entry.is_directory()) folders.insert(entry.path().filename());
    return folders;
  };
  const auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
  };

  auto first = std::make_unique<PeerProgram>(std::vector<std::string>{"serve", "--port", "0"});
  ASSERT_TRUE(first->line());
  const auto firstFolders = owned();
  ASSERT_EQ(firstFolders.size(), 1u);
  const auto firstFolder = parent / *firstFolders.begin();
  EXPECT_EQ(modeOf(parent.parent_path()), 0700u);
  EXPECT_EQ(modeOf(parent), 0700u);
  EXPECT_EQ(modeOf(firstFolder), 0700u);
  EXPECT_FALSE(std::filesystem::exists(root() / "runtime" / "velto"));
  // As if an upload were under way there.
  std::ofstream(firstFolder / "upload.part") << "half";

  PeerProgram second({"serve", "--port", "0"});
  ASSERT_TRUE(second.line());
  EXPECT_TRUE(std::filesystem::exists(firstFolder / "upload.part"));
  EXPECT_EQ(owned().size(), 2u);

  // A receiver killed outright leaves its folder until the next start; one that stops takes
  // its own along.
  EXPECT_EQ(first->terminate(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(second.terminate(), 0);
  EXPECT_EQ(owned(), firstFolders);
  PeerProgram third({"serve", "--port", "0"});
  ASSERT_TRUE(third.line());
  const auto thirdFolders = owned();
  EXPECT_EQ(thirdFolders.size(), 1u);
  EXPECT_FALSE(thirdFolders.count(*firstFolders.begin()));
  EXPECT_EQ(third.terminate(), 0);
}

TEST_F(VeltoPeerTest, AReaderThatStopsReadingHoldsUpNoUpload) {
  const auto downloads = root() / "Downloads";
  PeerProgram peer({"serve", "--port", "0", "--downloads", downloads.string()});
  peer.shrinkOutput();
  const auto ready = peer.line();
  ASSERT_TRUE(ready);
  const auto port = static_cast<std::uint16_t>((*ready)["port"].get<int>());

  // From here on nobody reads the peer's output, which soon holds more than its pipe.
  TestPeer sender;
  const std::string content(100'000, 'v');
  const int transfers = 20;
  for (int i = 0; i < transfers; ++i) {
    TLSTestClient client(port);
    const std::vector<OfferItem> items{OfferItem::makeFile("f", "file" + std::to_string(i) + ".bin",
                                                           static_cast<std::int64_t>(content.size()), "")};
    const auto offered = client.roundTrip(post("/v1/transfers", toJSON(TransferOffer{items}), sender.headers()));
    ASSERT_TRUE(offered) << i;
    ASSERT_EQ(offered->status, 200) << i;
    const auto id = offered->json().value("transferId", "");
    const auto uploaded = client.roundTrip(httpRequest("PUT", "/v1/transfers/" + id + "/files/f", sender.headers(),
                                                       content, static_cast<std::int64_t>(content.size())));
    ASSERT_TRUE(uploaded) << i;
    EXPECT_EQ(uploaded->status, 201) << i;
  }

  // Every line comes once the reader is back, in order.
  int saved = 0;
  while (saved < transfers) {
    const auto line = peer.line();
    if (!line) break;
    if (line->value("event", "") == "fileSaved") ++saved;
  }
  EXPECT_EQ(saved, transfers);
  EXPECT_EQ(peer.terminate(), 0);
}

// Every file under the folder with its size, time and contents, but for those in `skip`.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder, const std::vector<std::string>& skip) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto relative = std::filesystem::relative(entry.path(), folder).string();
    if (std::any_of(skip.begin(), skip.end(), [&](const auto& prefix) { return relative.rfind(prefix, 0) == 0; })) continue;
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string summary = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                          std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      summary += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    files[relative] = summary;
  }
  return files;
}

class VeltoPeerKeyringTest : public VeltoPeerTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "gdbus", "timeout"})
      if (!Subprocess::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    VeltoPeerTest::SetUp();
  }

  // Runs `command` on a private session bus whose keyring holds the login keyring in the
  // test's home, unlocked with its password or left locked; returns what it printed.
  static std::string withKeyring(bool unlocked, const std::string& command) {
    const std::string start = unlocked ? "printf %s velto-test | gnome-keyring-daemon --foreground --unlock"
                                       : "gnome-keyring-daemon --foreground </dev/null";
    const std::string shell = start + R"( --components=secrets >/dev/null 2>&1 &
keyring=$!
if gdbus wait --session --timeout 10 org.freedesktop.secrets; then )" +
                              command + R"(; else echo no keyring; fi
kill $keyring; wait $keyring)";
    Subprocess run({"dbus-run-session", "--", "sh", "-c", shell});
    return run.finish();
  }
  // velto-peer serve as far as it gets, its standard error in its output, then its status.
  static std::string serveOnce() {
    return std::string("timeout 30 ") + VELTO_PEER + " serve --port 0 2>&1; echo status=$?";
  }
};

TEST_F(VeltoPeerKeyringTest, AnIdentityInALockedOrAbsentKeyringIsNeverReplaced) {
  const std::string created = withKeyring(true, std::string(VELTO_SECRET_HELPER) + " load-or-create");
  ASSERT_EQ(created.size(), 65u) << created;
  const std::vector<std::string> keyringFiles{".local/share/keyrings"};
  const auto before = filesUnder(home(), keyringFiles);

  // Locked (no prompt can be shown), then no session bus at all: each time the peer says why
  // in one line and stops, and writes nothing.
  for (const bool locked : {true, false}) {
    std::string output;
    if (locked) {
      output = withKeyring(false, serveOnce());
    } else {
      Subprocess run({"sh", "-c", serveOnce()});
      output = run.finish();
    }
    SCOPED_TRACE(locked ? "locked" : "absent");
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
    EXPECT_EQ(output.rfind("velto-peer: cannot read or store the device identity", 0), 0u) << output;
    EXPECT_NE(output.find("\nstatus=1\n"), std::string::npos) << output;
    EXPECT_EQ(filesUnder(home(), keyringFiles), before);
  }

  EXPECT_EQ(withKeyring(true, std::string(VELTO_SECRET_HELPER) + " load-or-create"), created);
}

}  // namespace
}  // namespace velto::testing
