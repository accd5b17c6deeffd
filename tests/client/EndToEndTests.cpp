// The client against the real receiver, `velto-peer serve` in a process of its own, over
// loopback TLS on IPv4 and IPv6.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "ClientFixture.hpp"
#include "PeerProgram.hpp"
#include "TempFolder.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;
using E = VeltoClientError;
using Event = SendEvent;

// Fresh content on each call, so a file left by another call or test cannot pass for the expected
// one.
std::string randomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::ifstream("/dev/urandom", std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

// Runs each test once per loopback address. A test calls serve() first, which fills `address` and
// `receiverID`; pair() and send() read both. Events gather in `events` in the order the client
// reports them.
class EndToEndTest : public ClientFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  // Starts the receiver in its own home (the same one each time).
  void serve(const std::vector<std::string>& options = {}) {
    receiver.reset();
    // Port 0 lets the system pick a free port, so runs do not compete for a fixed one. The port
    // really taken comes from the ready line below.
    std::vector<std::string> arguments{"serve", "--host", GetParam(), "--port", "0", "--name", "Receiver",
                                       "--downloads", downloads.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The home stays the same over restarts, so a pairing made with an earlier receiver still
    // holds after another serve(). The clipboard test relies on that.
    receiver.emplace(PeerHome{root() / "receiver"}, arguments);
    // The first line must carry the port, and nothing can connect before it is known. The id in
    // the same line is what the client later expects the peer to be.
    const auto ready = receiver->line();
    ASSERT_TRUE(ready && ready->contains("port")) << "the receiver did not start";
    address = HostPort{GetParam(), (*ready)["port"].get<std::int64_t>()};
    receiverID = (*ready)["id"].get<std::string>();
  }

  // The receiver's next line that has `key` equal to `value`.
  Json receiverLine(const std::string& key, const std::string& value) {
    // A line without the key reads as an empty string and so does not match, instead of raising an
    // error.
    const auto found = receiver->lineWhere([&](const Json& line) { return line.value(key, "") == value; });
    EXPECT_TRUE(found) << "the receiver never said " << key << "=" << value;
    // ASSERT works only in functions that return void, so a missing line is recorded as a failure
    // and a null Json is returned in its place.
    return found.value_or(Json());
  }

  // Pairs with the receiver; its answer (with the token it issued to this device).
  PairResponse pair() {
    // The session from this first step carries the nonces and the commitment that the confirmation
    // has to repeat, so the two calls belong together.
    const auto started = run([&] { return client.pairStart(address, receiverID, identity); });
    EXPECT_TRUE(started.value);
    const auto confirmed = run([&] {
      return client.pairConfirm(address, receiverID, identity, *started.value, VeltoCrypto::randomToken());
    });
    EXPECT_TRUE(confirmed.value);
    // Waits for the receiver's own report, so the pairing is known on its side before a test uses
    // the token.
    receiverLine("event", "paired");
    return confirmed.value.value_or(PairResponse{});
  }

  // An empty `expectedID` stands for the receiver's real id, and no token means sending as an
  // unpaired device. `events` is not cleared here, so a second send in one test appends to the
  // first one's events.
  Outcome<void> send(std::vector<OutgoingItem> items, std::optional<std::string> token, std::string expectedID = {}) {
    return run([&, items, token, expectedID] {
      const VeltoClient::EventCallback onEvent = [this](const SendEvent& event) { events.push_back(event); };
      return client.send(items, address, expectedID.empty() ? receiverID : expectedID, token, onEvent);
    });
  }

  OutgoingItem fileOf(const std::string& name, const std::string& bytes) {
    const auto path = root() / "outgoing" / name;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement. The bytes are therefore written
    // out before makeFile reads the file's size.
    std::ofstream(path, std::ios::binary) << bytes;
    return OutgoingItem::makeFile(path);
  }

  std::filesystem::path downloads = root() / "downloads";
  std::optional<PeerProgram> receiver;
  HostPort address;
  std::string receiverID;
  std::vector<Event> events;
};

TEST_P(EndToEndTest, PairingShowsTheSameCodeOnBothSides) {
  serve();
  const auto started = run([&] { return client.pairStart(address, receiverID, identity); });
  ASSERT_TRUE(started.value) << started.error->description();
  const auto confirmed = run([&] {
    return client.pairConfirm(address, receiverID, identity, *started.value, "token-for-the-receiver");
  });
  ASSERT_TRUE(confirmed.value) << confirmed.error->description();
  // The receiver's user saw the code that this side derived.
  const auto prompt = receiverLine("prompt", "pairing");
  // The receiver worked this code out in its own process, so equality means that both sides used
  // the same ids and nonces.
  EXPECT_EQ(prompt["code"], started.value->code);
  EXPECT_EQ(prompt["peerID"], identity.id);
  EXPECT_EQ(prompt["name"], "Test Laptop");
  EXPECT_TRUE(confirmed.value->accepted);
  EXPECT_EQ(confirmed.value->name, "Receiver");
  EXPECT_EQ(confirmed.value->platform, "macos");
  EXPECT_EQ(receiverLine("event", "paired")["deviceID"], identity.id);

  // The receiver now knows this device by the token it issued; unpairing uses it.
  EXPECT_TRUE(run([&] { return client.unpair(address, receiverID, confirmed.value->token); }).value);
  // Names the same device as the "paired" line, which shows that the token identified the right
  // pairing.
  EXPECT_EQ(receiverLine("event", "unpaired")["deviceID"], identity.id);
}

TEST_P(EndToEndTest, ASendDeliversItsFilesAndTextInOrder) {
  serve();
  const auto token = pair().token;
  const auto first = randomBytes(1024 * 1024);
  // The odd byte keeps the second size off a round block boundary.
  const auto second = randomBytes(3 * 1024 * 1024 + 1);
  const auto outcome =
      send({fileOf("first.bin", first), OutgoingItem::makeText("between"), fileOf("second.bin", second)}, token);
  ASSERT_TRUE(outcome.value) << outcome.error->description();

  // Only file bytes count as progress: 1,048,576 + 3,145,729 = 4,194,305. The text between the
  // files adds nothing.
  const std::int64_t total = static_cast<std::int64_t>(first.size() + second.size());
  // The fewest events possible here: waiting, accepted, progress at zero, after the first file and
  // at the total, then finished. It also guards the fixed indexes below.
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events[0], Event{Event::WaitingForAcceptance{}});
  // std::get throws if the second event is of another kind, which fails the test as well. The id
  // is compared with the receiver's own below.
  const auto transferID = std::get<Event::Accepted>(events[1].value).transferID;
  EXPECT_EQ(events[2], (Event{Event::Progress{0, total}}));
  // Searched for rather than indexed, because the number of progress events within a file is not
  // fixed. The sum at the end of the first file must be reported exactly.
  EXPECT_NE(std::find(events.begin(), events.end(), Event{Event::Progress{static_cast<std::int64_t>(first.size()), total}}),
            events.end());
  EXPECT_EQ(events[events.size() - 2], (Event{Event::Progress{total, total}}));
  EXPECT_EQ(events.back(), Event{Event::Finished{}});

  const auto accepted = receiverLine("event", "transferAccepted");
  EXPECT_EQ(accepted["transferID"], transferID);
  ASSERT_EQ(accepted["items"].size(), 3u);
  EXPECT_EQ(accepted["items"][0]["name"], "first.bin");
  EXPECT_EQ(accepted["items"][1]["text"], "between");
  EXPECT_EQ(accepted["items"][2]["size"], second.size());
  // The files are read only after the receiver has said that it finished, since it writes them in
  // another process.
  receiverLine("event", "transferFinished");
  EXPECT_EQ(fileContents(downloads / "first.bin"), first);
  EXPECT_EQ(fileContents(downloads / "second.bin"), second);
}

TEST_P(EndToEndTest, AReceiverThatCannotSaveFailsTheSendWithItsReason) {
  // Its downloads folder cannot be made: a file has the name.
  std::ofstream(downloads) << "in the way";
  serve();
  const auto token = pair().token;
  const auto outcome = send({fileOf("photo.jpg", randomBytes(70'000))}, token);
  ASSERT_TRUE(outcome.error);
  // The status and the receiver's own error code both reach the description.
  EXPECT_EQ(outcome.error->description(), "Error 500 (save_failed)");
  EXPECT_NE(events.back(), Event{Event::Finished{}});
  // The sender ended the transfer, as after any failed upload.
  EXPECT_EQ(receiverLine("event", "transferEnded")["reason"], "cancelled");
}

TEST_P(EndToEndTest, AWrongExpectedIDSendsNothing) {
  serve();
  // A well-formed id of 64 hex digits that is not the receiver's, so the refusal comes from
  // comparing ids and not from a malformed one.
  const auto wrong = VeltoCrypto::sha256Hex(std::string_view("another device"));
  EXPECT_TRUE(send({OutgoingItem::makeText("before")}, std::nullopt, wrong).failedWith(E(E::pinMismatch)));
  // Nothing reached the peer: no waiting was told either.
  EXPECT_TRUE(events.empty());
  // The receiver's first word after that is about the next send: it saw no request before it.
  ASSERT_TRUE(send({OutgoingItem::makeText("after")}, std::nullopt).value);
  // Takes the very next line, whatever it says. receiverLine() would pass over a trace of the
  // refused send and hide it.
  const auto first = receiver->line();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["prompt"], "offer") << first->dump();
  EXPECT_EQ((*first)["items"][0]["text"], "after");
}

TEST_P(EndToEndTest, AnAddressWithAnInterfaceReachesThePeer) {
  serve();
  // An IPv6 address keeps its zone (written "%25lo" in the URL); an IPv4 address loses it.
  address.host += "%lo";
  ASSERT_TRUE(send({OutgoingItem::makeText("zoned")}, std::nullopt).value);
  EXPECT_EQ(receiverLine("event", "textReceived")["text"], "zoned");
}

TEST_P(EndToEndTest, CancellingALargeUploadCancelsTheTransfer) {
  serve();
  const auto token = pair().token;
  const auto path = root() / "large.bin";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to 1 GiB without writing any data, so it is made at once and takes hardly
    // any disk space. The size keeps the upload running long after its first progress.
    ASSERT_EQ(::ftruncate(fd, 1024LL * 1024 * 1024), 0);
    ::close(fd);
  }
  // Started by hand, because send() would wait for the end and leave no task to cancel.
  auto running = start([&] {
    const VeltoClient::EventCallback onEvent = [this](const SendEvent& event) { events.push_back(event); };
    return client.send({OutgoingItem::makeFile(path)}, address, receiverID, token, onEvent);
  });
  // Progress of zero is reported before any file byte is sent, so waiting for more than zero makes
  // the cancellation fall within the upload.
  ASSERT_TRUE(main.runUntil([&] {
    return !events.empty() && std::holds_alternative<Event::Progress>(events.back().value) &&
           std::get<Event::Progress>(events.back().value).sent > 0;
  }));
  running.task.cancel();
  EXPECT_TRUE(finish(running).failedWith(E(E::cancelled)));
  EXPECT_NE(events.back(), Event{Event::Finished{}});
  EXPECT_EQ(receiverLine("event", "transferEnded")["reason"], "cancelled");
  // Asked after the receiver's line about the end, so its process has dealt with the transfer by
  // then.
  EXPECT_FALSE(std::filesystem::exists(downloads / "large.bin"));
}

TEST_P(EndToEndTest, ClipboardPushCurrentAndFetch) {
  std::optional<std::string> token;
  for (const std::size_t size : {std::size_t(262'144), std::size_t(262'145)}) {
    const auto bytes = randomBytes(size);
    const auto offered = root() / ("offered-" + std::to_string(size));
    std::ofstream(offered, std::ios::binary) << bytes;
    serve({"--clipboard-file", offered.string(), "--clipboard-sync"});
    // Paired in the first round only. The second receiver has the same home and accepts the same
    // token.
    if (!token) token = pair().token;

    const auto current = run([&] { return client.currentClipboard(address, receiverID, *token); });
    // The value may be missing because of an error, or be there without an item, so the message
    // tells the two apart and does not read an error that is not set.
    ASSERT_TRUE(current.value && *current.value) << (current.error ? current.error->description() : "no item");
    const auto item = **current.value;
    EXPECT_EQ(item.origin, receiverID);
    ASSERT_EQ(item.reps.size(), 1u);
    EXPECT_EQ(item.reps[0].size, static_cast<std::int64_t>(size));
    const auto rep = *item.reps[0].rep;

    const auto fetch = [&](std::string repID, std::int64_t expectedSize) {
      return run([&, repID, expectedSize] {
        return client.fetchClipboardRep(item.id, repID, expectedSize, address, receiverID, *token, 15s);
      });
    };
    const auto fetched = fetch(rep, static_cast<std::int64_t>(size));
    ASSERT_TRUE(fetched.value) << fetched.error->description();
    EXPECT_EQ(fileContents(*fetched.value), bytes);
    // A fetched file belongs to the caller, and the client leaves it in place. It has to go before
    // the check below that the two failed fetches left the folder empty.
    std::filesystem::remove(*fetched.value);
    // The representation is unchanged, but one byte less is expected than the receiver declares:
    // 262,143 against 262,144 in the first round.
    EXPECT_TRUE(fetch(rep, static_cast<std::int64_t>(size) - 1).failedWith(E(E::invalidResponse)));
    EXPECT_TRUE(fetch("other", static_cast<std::int64_t>(size)).failedWith(E(E::gone)));
    EXPECT_TRUE(std::filesystem::is_empty(VeltoClient::fetchFolder()));

    // A pushed item becomes the receiver's current one, which it offers as this device's: not
    // the receiver's own, so the read refuses it.
    const ClipboardItem pushed(VeltoCrypto::randomUUID(), identity.id, 1'700'000'000'000 + static_cast<std::int64_t>(size),
                               {ClipRep::makeText("from the test")});
    const auto pushing = run([&] { return client.pushClipboard(pushed, address, receiverID, *token); });
    EXPECT_TRUE(pushing.value) << pushing.error->description();
    EXPECT_TRUE(run([&] { return client.currentClipboard(address, receiverID, *token); }).failedWith(E(E::invalidResponse)));
  }
}

// Test names may hold only letters, digits and underscores, so the addresses cannot serve as
// names. The parameter is a const char*, and the conversion to std::string makes the comparison
// one of text, not of pointers.
INSTANTIATE_TEST_SUITE_P(LoopbackFamilies, EndToEndTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.param) == "::1" ? "IPv6" : "IPv4"; });

}  // namespace
}  // namespace velto::testing
