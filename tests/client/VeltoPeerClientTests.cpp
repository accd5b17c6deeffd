// velto-peer's client commands as a test suite runs them: processes, JSON lines, exit codes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "PeerProgram.hpp"
#include "TempFolder.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// Each test gets two homes in one temporary folder, one for the receiving process and one for the
// client commands, so the two sides keep their state apart. Call serve() first: it fills receiver,
// receiverID and to, which target() and receiverLine() read.
class VeltoPeerClientTest : public ::testing::Test {
 protected:
  // Port 0 leaves the choice of a free port to the system, so the real one is known only from the
  // first line the receiver prints. The results go into members because ASSERT_TRUE needs a
  // function that returns void.
  void serve(const std::string& host, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments{"serve", "--host", host, "--port", "0", "--name", "Receiver", "--downloads",
                                       downloads.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    receiver.emplace(receiverHome, arguments);
    const auto ready = receiver->line();
    ASSERT_TRUE(ready && ready->contains("port")) << "the receiver did not start";
    receiverID = (*ready)["id"].get<std::string>();
    const auto port = std::to_string((*ready)["port"].get<int>());
    to = host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;
  }

  // Runs a client command in the sender's home to its end: its lines and exit status.
  std::pair<std::vector<Json>, int> client(std::vector<std::string> arguments) {
    PeerProgram program(senderHome, arguments);
    // The output is read until line() yields nothing, and only then is the exit status taken.
    std::vector<Json> lines;
    while (auto line = program.line()) lines.push_back(*line);
    return {lines, program.wait()};
  }
  // Without an id the receiver's own is used, so a test passes one only for another spelling or
  // another device. The options go at the end, after any subcommand such as "clip fetch".
  std::vector<std::string> target(std::vector<std::string> command, const std::string& id = {}) {
    command.insert(command.end(), {"--to", to, "--id", id.empty() ? receiverID : id});
    return command;
  }

  // A line that lacks the key reads as an empty string and is passed over. When nothing matches,
  // the failure is recorded and a null value comes back, so the calling test goes on.
  Json receiverLine(const std::string& key, const std::string& value) {
    const auto found = receiver->lineWhere([&](const Json& line) { return line.value(key, "") == value; });
    EXPECT_TRUE(found) << "the receiver never said " << key << "=" << value;
    return found.value_or(Json());
  }

  // The homes and the downloads path are built from this folder, so it must be declared before
  // them. Being first, it is also destroyed last, after the receiver's process object.
  TempFolder folder;
  PeerHome receiverHome{folder.path() / "receiver"};
  PeerHome senderHome{folder.path() / "sender"};
  std::filesystem::path downloads = folder.path() / "downloads";
  std::optional<PeerProgram> receiver;
  std::string receiverID;
  std::string to;
};

// The steps build on each other: the pairing made first carries the send and the clipboard
// commands, until unpairing makes the last push fail.
TEST_F(VeltoPeerClientTest, PairSendClipboardAndUnpair) {
  const auto offered = folder.path() / "offered.bin";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // receiver starts. Its size must match the --size given to the fetch below.
  std::ofstream(offered, std::ios::binary) << std::string(262'145, 'c');
  serve("::1", {"--clipboard-file", offered.string(), "--clipboard-sync"});

  // The id in capitals is the same device.
  std::string upper = receiverID;
  // toupper is undefined for negative values, hence the cast to unsigned char. The digits in the
  // id stay as they are.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto [paired, pairStatus] = client(target({"pair"}, upper));
  EXPECT_EQ(pairStatus, 0);
  ASSERT_EQ(paired.size(), 2u);
  // Both sides must show the same code, since comparing it is how the users know that they are
  // pairing with each other.
  EXPECT_EQ(paired[0]["code"], receiverLine("prompt", "pairing")["code"]);
  // The result names the id as the receiver spells it, although the command gave it in capitals.
  EXPECT_EQ(paired[1], Json::parse(R"({"paired":true,"id":")" + receiverID + R"(","name":"Receiver","platform":"macos"})"));

  const auto file = folder.path() / "notes.txt";
  std::ofstream(file) << "some notes";
  auto [sent, sendStatus] = client(target({"send", "--text", "first", "--file", file.string(), "--url", "https://example.com/x"}));
  EXPECT_EQ(sendStatus, 0);
  // Six is the least: waiting, accepted, progress at 0, progress at 10, finished and the result.
  // More progress lines may come in between, so the start is checked by index and the end from the
  // back; with exactly six, size() - 3 is index 3.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[0], Json::parse(R"({"event":"waitingForAcceptance"})"));
  EXPECT_EQ(sent[1]["event"], "accepted");
  // The total counts file bytes only: "some notes" is 10, and the text and the URL add nothing.
  EXPECT_EQ(sent[2], Json::parse(R"({"event":"progress","sent":0,"total":10})"));
  EXPECT_EQ(sent[sent.size() - 3], Json::parse(R"({"event":"progress","sent":10,"total":10})"));
  EXPECT_EQ(sent[sent.size() - 2], Json::parse(R"({"event":"finished"})"));
  EXPECT_EQ(sent.back(), Json::parse(R"({"sent":true})"));
  const auto accepted = receiverLine("event", "transferAccepted");
  EXPECT_EQ(accepted["transferID"], sent[1]["transferID"]);
  // Sent as a known device: no prompt, the items in the order given.
  EXPECT_TRUE(accepted["sender"]["known"].get<bool>());
  EXPECT_EQ(accepted["items"][0]["text"], "first");
  EXPECT_EQ(accepted["items"][1]["name"], "notes.txt");
  EXPECT_EQ(accepted["items"][2]["url"], "https://example.com/x");
  // The receiver's own report is awaited before its downloads are read, so the check doesn't rest
  // on the sender's exit alone.
  receiverLine("event", "transferFinished");
  EXPECT_EQ(fileContents(downloads / "notes.txt"), "some notes");

  auto [current, currentStatus] = client(target({"clip", "current"}));
  EXPECT_EQ(currentStatus, 0);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0]["origin"], receiverID);
  // The fetch names the item by the id that "clip current" printed, so the two commands must run
  // in this order.
  const auto item = current[0]["id"].get<std::string>();
  auto [fetched, fetchStatus] = client(target({"clip", "fetch", "--item", item, "--rep", "file", "--size", "262145"}));
  EXPECT_EQ(fetchStatus, 0);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0]["size"], 262'145);
  // The printed path is read back and compared in full with the offered file, as the right size
  // alone wouldn't show damaged content.
  EXPECT_EQ(fileContents(fetched[0]["path"].get<std::string>()), fileContents(offered));

  auto [pushed, pushStatus] = client(target({"clip", "push", "--text", "copied"}));
  EXPECT_EQ(pushStatus, 0);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(pushed[0]["pushed"].get<bool>());

  auto [unpaired, unpairStatus] = client(target({"unpair"}));
  EXPECT_EQ(unpairStatus, 0);
  // Comparing the whole vector also checks that nothing else was printed.
  EXPECT_EQ(unpaired, std::vector<Json>{Json::parse(R"({"unpaired":true})")});
  receiverLine("event", "unpaired");
  // Forgotten on this side too.
  auto [after, afterStatus] = client(target({"clip", "push", "--text", "again"}));
  // The same kind of push succeeded before the unpairing. Status 1 marks a command that was
  // understood but failed; mistakes in the command line give 2.
  EXPECT_EQ(afterStatus, 1);
  EXPECT_EQ(after, std::vector<Json>{Json::parse(R"({"error":"Not paired with this device"})")});
}

// One receiver that declines offers serves all rows, and nothing is ever paired with it, which is
// what the clipboard row relies on.
TEST_F(VeltoPeerClientTest, AFailureEndsWithItsErrorLine) {
  serve("127.0.0.1", {"--offers", "decline"});
  // A SHA-256 in hex has the 64 digits of a real id, so the command line is accepted and the
  // failure comes from the identity or the connection.
  const auto other = VeltoCrypto::sha256Hex(std::string_view("another device"));
  // The table must be built after serve(), because target() copies the address and id at once. The
  // row for port 1 spells out its options, as it needs an address other than the receiver's.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {target({"send", "--text", "x"}, other), "This device's identity didn't match. Nothing was sent."},
      {target({"send", "--text", "x"}), "Declined"},
      {target({"send", "--file", (folder.path() / "missing").string()}),
       "Couldn't send " + (folder.path() / "missing").string() + ": No such file or directory"},
      {{"send", "--to", "127.0.0.1:1", "--id", other, "--text", "x"}, "Couldn't connect to the device"},
      {target({"clip", "current"}), "Not paired with this device"},
  };
  for (const auto& [arguments, text] : rows) {
    auto [lines, status] = client(arguments);
    EXPECT_EQ(status, 1) << text;
    ASSERT_FALSE(lines.empty()) << text;
    // Only the last line is compared, since progress may be reported before the error. The outer
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(lines.back(), (Json{{"error", text}}));
  }
}

TEST_F(VeltoPeerClientTest, ASignalCancelsALargeSend) {
  serve("127.0.0.1");
  const auto path = folder.path() / "large.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extending an empty file to 1 GiB writes no data, yet gives a send long enough to be under way
  // when the signal arrives.
  ASSERT_EQ(::ftruncate(fd, 1024LL * 1024 * 1024), 0);
  ::close(fd);

  // client() would wait for the end of the command, so the process is held directly here to be
  // signalled midway.
  PeerProgram sending(senderHome, target({"send", "--file", path.string()}));
  // Lines without "sent" read as 0, and so does the first progress line, so this waits until some
  // bytes have really gone out.
  ASSERT_TRUE(sending.lineWhere([](const Json& line) { return line.value("sent", 0) > 0; }));
  sending.signal(SIGINT);
  EXPECT_EQ(sending.finish(), 1);
  EXPECT_EQ(sending.lines().back(), R"({"error":"Cancelled"})");
  // The receiver must learn of the cancellation too, not just the sender.
  EXPECT_EQ(receiverLine("event", "transferEnded")["reason"], "cancelled");
}

// With --device the address comes from discovery (none runs here: a 3 s look-up finds
// nothing) and then from the last address that the pairing with --to stored.
TEST_F(VeltoPeerClientTest, DeviceCommandsReachAPairedReceiverAtItsStoredAddress) {
  serve("127.0.0.1");
  auto [paired, pairStatus] = client(target({"pair"}));
  ASSERT_EQ(pairStatus, 0);
  // The record is read from the sender's home on disk, since each client command is a process of
  // its own and finds the address there.
  const auto known = json::parse(fileContents(senderHome.root / ".local/share/velto/known-devices.json"));
  ASSERT_TRUE(known && known->size() == 1);
  EXPECT_EQ((*known)[0]["lastHost"], "127.0.0.1");
  // The stored port must be the one the system chose, not the 0 given to serve().
  EXPECT_EQ("127.0.0.1:" + std::to_string((*known)[0]["lastPort"].get<int>()), to);

  const auto file = folder.path() / "list.txt";
  std::ofstream(file) << "eggs";
  auto [sent, sendStatus] = client({"send", "--device", receiverID, "--text", "by id", "--file", file.string()});
  EXPECT_EQ(sendStatus, 0);
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[0], Json::parse(R"({"event":"waitingForAcceptance"})"));
  EXPECT_EQ(sent[1]["event"], "accepted");
  EXPECT_EQ(sent[2], Json::parse(R"({"event":"progress","sent":0,"total":4})"));
  EXPECT_EQ(sent[sent.size() - 2], Json::parse(R"({"event":"finished"})"));
  EXPECT_EQ(sent.back(), Json::parse(R"({"sent":true})"));
  const auto accepted = receiverLine("event", "transferAccepted");
  EXPECT_TRUE(accepted["sender"]["known"].get<bool>());
  EXPECT_EQ(accepted["items"][0]["text"], "by id");
  receiverLine("event", "transferFinished");
  EXPECT_EQ(fileContents(downloads / "list.txt"), "eggs");

  auto [again, againStatus] = client({"pair", "--device", receiverID});
  EXPECT_EQ(againStatus, 0);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0]["code"], receiverLine("prompt", "pairing")["code"]);
  // Pairing again with a known device still shows a code and ends in the same result line as the
  // first time.
  EXPECT_EQ(again[1], paired[1]);

  // The id is well formed but was never paired, so there is no stored address to fall back on: the
  // command fails with 1, not 2.
  auto [unknown, unknownStatus] = client({"send", "--device", std::string(64, 'b'), "--text", "x"});
  EXPECT_EQ(unknownStatus, 1);
  EXPECT_EQ(unknown, std::vector<Json>{Json::parse(R"({"error":"Not reachable"})")});

  const auto large = folder.path() / "large.bin";
  std::ofstream(large).close();
  // resize_file needs an existing file, so an empty one is created first.
  std::filesystem::resize_file(large, 1024LL * 1024 * 1024);
  PeerProgram sending(senderHome, {"send", "--device", receiverID, "--file", large.string()});
  ASSERT_TRUE(sending.lineWhere([](const Json& line) { return line.value("sent", 0) > 0; }));
  // SIGTERM must cancel just as SIGINT does in the test above.
  sending.signal(SIGTERM);
  EXPECT_EQ(sending.finish(), 1);
  EXPECT_EQ(sending.lines().back(), R"({"error":"Cancelled"})");
  EXPECT_EQ(receiverLine("event", "transferEnded")["reason"], "cancelled");
}

// No receiver is started: these commands must be refused from their arguments alone, with status 2
// and no JSON line.
TEST_F(VeltoPeerClientTest, CommandLineMistakesExitWithStatus2) {
  // This id has a valid form, so a row that uses it fails for its own mistake.
  const std::string id(64, 'a');
  // The rows cover missing, malformed and conflicting options. For example, "::1:48217" lacks
  // brackets, "[::1]" lacks a port, "localhost" is a name instead of an address, and --device
  // can't be joined with --to or --id.
  const std::vector<std::string> rows[] = {
      {"send", "--id", id, "--text", "x"},
      {"send", "--to", "127.0.0.1:48217", "--text", "x"},
      {"send", "--to", "127.0.0.1:48217", "--id", id},
      {"send", "--to", "localhost:48217", "--id", id, "--text", "x"},
      {"send", "--to", "::1:48217", "--id", id, "--text", "x"},
      {"send", "--to", "[::1]", "--id", id, "--text", "x"},
      {"send", "--to", "127.0.0.1:0", "--id", id, "--text", "x"},
      {"send", "--to", "127.0.0.1:48217", "--id", "abc", "--text", "x"},
      {"pair", "--to", "127.0.0.1:48217", "--id", id, "--text", "x"},
      {"clip", "--to", "127.0.0.1:48217", "--id", id},
      {"clip", "fetch", "--to", "127.0.0.1:48217", "--id", id, "--item", "i", "--rep", "r"},
      {"clip", "fetch", "--to", "127.0.0.1:48217", "--id", id, "--item", "i", "--rep", "r", "--size", "-1"},
      {"send", "--device", id, "--to", "127.0.0.1:48217", "--text", "x"},
      {"pair", "--device", id, "--id", id},
      {"send", "--device", "abc", "--text", "x"},
      {"send", "--device", id},
      {"unpair", "--device", id},
  };
  for (const auto& arguments : rows) {
    auto [lines, status] = client(arguments);
    EXPECT_EQ(status, 2) << arguments[1] << " " << arguments.back();
    EXPECT_TRUE(lines.empty());
  }
  PeerProgram help(senderHome, {"--help"});
  help.finish();
  std::string text;
  for (const auto& line : help.lines()) text += line + "\n";
  // pair and send are looked for in both their --to and --device forms; unpair is not, as the
  // table above has it refused with --device.
  for (const char* form : {"velto-peer pair --to HOST:PORT --id DEVICE_ID", "velto-peer send --to HOST:PORT",
                           "velto-peer pair --device DEVICE_ID", "velto-peer send --device DEVICE_ID",
                           "velto-peer unpair", "velto-peer clip push", "velto-peer clip current", "velto-peer clip fetch"})
    EXPECT_NE(text.find(form), std::string::npos) << form;
}

}  // namespace
}  // namespace velto::testing
