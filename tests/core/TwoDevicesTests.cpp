// Two devices as two processes, each with a hub and a receiver on loopback: this test's, and
// a second one run by velto_core_peer in a home of its own.

#include <signal.h>

#include <fstream>

#include "ChildProcess.hpp"
#include "CoreFixture.hpp"
#include "PeerProgram.hpp"
#include "core/OutgoingPairing.hpp"
#include "core/SendController.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

class TwoDevicesTest : public CoreFixture {
 protected:
  // The other device's next line that `match` accepts, while this device's executor runs.
  Json peerLine(const std::function<bool(const Json&)>& match) {
    Json found;
    const bool seen = main.runUntil([&] {
      while (const auto text = peer->line(20ms)) {
        auto line = json::parse(*text).value_or(Json());
        if (line.is_object() && match(line)) {
          found = std::move(line);
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "the other device ended or went quiet";
    return found.is_object() ? found : Json::object();
  }
  Json peerLineWith(const std::string& key) {
    return peerLine([&](const Json& line) { return line.contains(key); });
  }
  Json peerEvent(const std::string& name) {
    return peerLine([&](const Json& line) { return line.value("event", "") == name; });
  }

  std::optional<ChildProcess> peer;
};

TEST_F(TwoDevicesTest, PairSendDeclineAndRemoveBetweenTwoProcesses) {
  peer.emplace(std::vector<std::string>{VELTO_CORE_PEER, "--name", "Bee"},
               PeerHome{root() / "bee"}.environment());
  const auto ready = peerLineWith("ready");
  const std::string beeID = ready.value("id", "");
  const std::int64_t beePort = ready.value("port", std::int64_t{0});
  ASSERT_FALSE(beeID.empty());

  // This device's receiver, on the hub's identity and known devices.
  EventLoopGroup loop(1);
  const auto settingsStore = core->settingsStore();
  auto receiver = VeltoServer::create(loop, core->identity(), core->knownStore(),
                                      [settingsStore] { return settingsStore->settings(); }, ReceiverHooks{},
                                      root() / "incoming");
  receiver->start(0, "127.0.0.1");

  // Pairing: Bee is found nearby; this user confirms at once, Bee's user a while later.
  announce("Bee", beeID, "Bee", {InProcessDiscovery::loopbackIPv4(static_cast<std::uint16_t>(beePort))});
  auto pairing = OutgoingPairing::make(nearby(beeID), *core);
  pairing->start();
  pairing->confirm();
  const auto prompt = peerLineWith("prompt");
  ASSERT_TRUE(main.runUntil([&] { return !pairing->code().get().empty(); }));
  EXPECT_EQ(prompt.value("code", ""), pairing->code().get());
  EXPECT_EQ(prompt.value("peer", ""), core->identity().id);
  main.advance(2s);
  EXPECT_EQ(pairing->phase().get(), OutgoingPairing::Phase::waitingForPeer());
  ::kill(peer->pid(), SIGUSR1);
  ASSERT_TRUE(main.runUntil([&] { return pairing->phase().get() == OutgoingPairing::Phase::done(); }));
  waitForStoreWrites();
  const auto bee = core->knownDevice(beeID);
  ASSERT_TRUE(bee);
  EXPECT_EQ(bee->name, "Bee");
  EXPECT_EQ(bee->lastHost, "127.0.0.1");
  EXPECT_EQ(bee->lastPort, beePort);
  const auto known = peerLine([](const Json& line) { return line.contains("known") && !line["known"].empty(); });
  ASSERT_EQ(known["known"].size(), 1u);
  EXPECT_EQ(known["known"][0].value("id", ""), core->identity().id);
  EXPECT_EQ(known["known"][0].value("issuedToken", ""), bee->peerToken);
  EXPECT_EQ(known["known"][0].value("peerToken", ""), bee->issuedToken);

  // Sending: Bee is no longer in view; its stored address serves.
  network.remove(InProcessDiscovery::endpoint("Bee"));
  // Browsing for as long as a look-up would have waited for it.
  main.advance(VeltoCore::lookUpTimeout);
  ASSERT_FALSE(core->isNearby(beeID));
  SendController sender(*core);
  std::vector<SentRecord> sent;
  sender.onSent = [&](const SentRecord& record) { sent.push_back(record); };
  std::vector<SendState::Kind> states;
  const auto followed = sender.states().subscribe([&](const auto&) {
    const auto kind = sender.state(beeID).kind;
    if (states.empty() || states.back() != kind) states.push_back(kind);
  });
  const auto file = root() / "notes.txt";
  std::ofstream(file) << std::string(100'000, 'n');
  sender.send({OutgoingItem::makeText("hello Bee"), OutgoingItem::makeFile(file)}, beeID, bee->displayName());
  ASSERT_TRUE(main.runUntil([&] { return sender.state(beeID) == SendState::done(); }));
  EXPECT_EQ(peerEvent("transferAccepted").value("known", false), true);
  EXPECT_EQ(peerEvent("textReceived").value("text", ""), "hello Bee");
  peerEvent("transferFinished");
  main.advance(SendController::doneShownFor);
  EXPECT_EQ(states, (std::vector{SendState::Kind::connecting, SendState::Kind::waiting, SendState::Kind::sending,
                                 SendState::Kind::done, SendState::Kind::idle}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].deviceName, "Bee");

  // Bee's user declines another pairing.
  auto declined = OutgoingPairing::make(NearbyDevice{beeID, "Bee", DevicePlatform::macos, {}}, *core);
  EXPECT_TRUE(declined->replacesKnownDevice());
  declined->start();
  peerLineWith("prompt");
  ::kill(peer->pid(), SIGUSR2);
  ASSERT_TRUE(main.runUntil([&] { return declined->phase().get().kind == OutgoingPairing::Phase::Kind::failed; }));
  EXPECT_EQ(declined->phase().get().message, "Bee didn't add this device.");

  // Removing Bee here makes Bee forget this device.
  // (Bee tells its event and its changed list in either order.)
  core->remove(*bee);
  bool unpaired = false, forgotten = false;
  peerLine([&](const Json& line) {
    unpaired = unpaired || line.value("event", "") == "unpaired";
    forgotten = forgotten || (line.contains("known") && line["known"].empty());
    return unpaired && forgotten;
  });
  EXPECT_TRUE(unpaired);
  EXPECT_TRUE(forgotten);
  waitForStoreWrites();
  EXPECT_EQ(core->knownDevice(beeID), std::nullopt);

  receiver->stop();
  EXPECT_EQ(peer->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace velto::testing
