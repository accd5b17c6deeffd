#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "ScriptedSecretStore.hpp"
#include "TaskOutcome.hpp"
#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "core/VeltoCore.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "discovery/TXTRecord.hpp"
#include "discovery/VeltoAdvertiser.hpp"
#include "https/EventLoopGroup.hpp"
#include "server/VeltoServer.hpp"

namespace velto::testing {

// A receiver of another device, in this process, on loopback TLS: its own identity and known
// devices, offers and pairings that wait until the test answers them, and the events it
// reported. Its hooks run on the receiver's threads; the test reads and answers from its own.
class TestReceiver {
 public:
  explicit TestReceiver(std::string name, bool offersWait = false) : name_(std::move(name)) {
    ReceiverHooks hooks;
    // A question withdrawn (the peer went away) is answered at once, as a prompt would be.
    hooks.decidePairing = [this](PairPrompt prompt, Reply<PairDecision> reply, std::shared_ptr<const void>) {
      reply.onCancel([reply] { reply(PairDecision{false, false}); });
      std::lock_guard guard(lock_);
      pairingCodes_.push_back(prompt.code);
      pairings_.push_back(reply);
    };
    hooks.decideOffer = [this, offersWait](SharedOfferPrompt, Reply<OfferDecision> reply, std::shared_ptr<const void>) {
      if (!offersWait) return reply(OfferDecision::accept);
      reply.onCancel([reply] { reply(OfferDecision::decline); });
      std::lock_guard guard(lock_);
      offers_.push_back(reply);
      ++offersAsked_;
    };
    hooks.saveFile = ReceiverHooks::saveInto(folder_.path(), saves_.get_executor());
    hooks.onEvent = [this](const ReceiverEvent& event) {
      std::lock_guard guard(lock_);
      events_.emplace_back(event.caseName());
    };
    const auto settings = [name = name_] {
      auto value = ReceiveSettings::defaults(name);
      value.knownPolicy = KnownPolicy::autoAccept;
      return value;
    };
    server_ = VeltoServer::create(loop_, identity, known, settings, std::move(hooks), folder_.path() / "incoming");
    port_ = server_->start(0, "127.0.0.1");
  }
  ~TestReceiver() { server_->stop(); }
  TestReceiver(const TestReceiver&) = delete;
  TestReceiver& operator=(const TestReceiver&) = delete;

  HostPort address() const { return HostPort{"127.0.0.1", port_}; }
  const std::string& name() const { return name_; }
  std::int64_t port() const { return port_; }

  // Holds the thread that moves received files into place until `released` is ready: an
  // upload's answer waits meanwhile, so its send stays in the upload.
  void holdSaves(std::shared_future<void> released) {
    asio::post(saves_, [released] { released.wait(); });
  }

  // Holds the receiver's one event loop until `released` is ready: connections are accepted by
  // the system meanwhile, but nothing answers on them.
  void holdLoop(std::shared_future<void> released) {
    asio::post(loop_.context(), [released] { released.wait(); });
  }

  // The questions that still wait for the test's answer.
  std::size_t waitingPairings() {
    std::lock_guard guard(lock_);
    return withoutWithdrawn(pairings_).size();
  }
  std::size_t waitingOffers() {
    std::lock_guard guard(lock_);
    return withoutWithdrawn(offers_).size();
  }
  // Every offer that reached the decision, withdrawn ones included.
  std::size_t offersAsked() const {
    std::lock_guard guard(lock_);
    return offersAsked_;
  }
  std::vector<std::string> pairingCodes() const {
    std::lock_guard guard(lock_);
    return pairingCodes_;
  }
  // Answers the oldest question that waits.
  void answerPairing(bool accepted) {
    std::lock_guard guard(lock_);
    withoutWithdrawn(pairings_).front()(PairDecision{accepted, true});
    pairings_.pop_front();
  }
  void answerOffer(OfferDecision decision) {
    std::lock_guard guard(lock_);
    withoutWithdrawn(offers_).front()(decision);
    offers_.pop_front();
  }
  std::vector<std::string> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  bool reported(const std::string& caseName) const {
    const auto all = events();
    return std::find(all.begin(), all.end(), caseName) != all.end();
  }

  const DeviceIdentity identity = DeviceIdentity::generate(Date::now());
  const std::shared_ptr<KnownDevicesStore> known = std::make_shared<KnownDevicesStore>();

 private:
  template <class T>
  static std::deque<Reply<T>>& withoutWithdrawn(std::deque<Reply<T>>& replies) {
    std::erase_if(replies, [](const Reply<T>& reply) { return reply.isCancelled(); });
    return replies;
  }

  const std::string name_;
  TempFolder folder_;
  asio::thread_pool saves_{1};
  EventLoopGroup loop_{1};
  std::shared_ptr<VeltoServer> server_;
  std::int64_t port_ = 0;
  mutable std::mutex lock_;
  std::deque<Reply<PairDecision>> pairings_;
  std::deque<Reply<OfferDecision>> offers_;
  std::size_t offersAsked_ = 0;
  std::vector<std::string> pairingCodes_;
  std::vector<std::string> events_;
};

// A hub on the test's main executor, in a home of its own: its known devices and settings in
// files of a temporary folder, its secrets in memory, an in-process network.
class CoreFixture : public IsolatedHome {
 protected:
  void SetUp() override {
    IsolatedHome::SetUp();
    core = makeCore();
  }
  void TearDown() override {
    core.reset();
    IsolatedHome::TearDown();
  }

  std::filesystem::path knownFile() const { return root() / "shared" / "known-devices.json"; }
  std::filesystem::path settingsFile() const { return root() / "shared" / "settings.json"; }

  VeltoCore::Stores stores() {
    return VeltoCore::Stores{secrets, std::make_shared<KnownDevicesStore>(knownFile(), secrets),
                             std::make_shared<SettingsStore>(std::make_shared<UserDefaults>(settingsFile()),
                                                             "Test Laptop")};
  }
  std::unique_ptr<VeltoCore> makeCore() { return std::make_unique<VeltoCore>(main.runtime, network, stores()); }

  // The receiver announced on the in-process network as its device, the way it advertises.
  void advertise(const TestReceiver& receiver, DevicePlatform platform = DevicePlatform::android) {
    advertisers.push_back(std::make_unique<VeltoAdvertiser>(network));
    advertisers.back()->start(receiver.name(), receiver.identity.id, platform, receiver.port());
    main.runUntilIdle();
  }
  // A device on the in-process network as its TXT record names it, reachable at `addresses`
  // (none: its resolution never answers).
  void announce(const std::string& instance, const std::string& id, const std::string& name,
                std::vector<ResolvedAddress> addresses = {}) {
    Bytes txt;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"v", "2"}, {"id", id}, {"n", name}, {"p", "android"}})
      TXTRecord::append(txt, key, value);
    network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint(instance), txt, std::move(addresses)});
    main.runUntilIdle();
  }
  // The device as the hub's browser lists it (held for the rest of the test).
  NearbyDevice nearby(const std::string& id) {
    if (!browsing) core->browser().hold();
    browsing = true;
    EXPECT_TRUE(main.runUntil([&] { return core->browser().device(id).has_value(); }));
    return core->browser().device(id).value_or(NearbyDevice{});
  }
  NearbyDevice nearby(const TestReceiver& receiver) { return nearby(receiver.identity.id); }

  // A paired record of the receiver on this side, with the token it issued to this device and
  // the address it was last seen at; and this device's record on its side.
  KnownDevice pairWith(TestReceiver& receiver, DevicePlatform platform = DevicePlatform::android) {
    KnownDevice mine(receiver.identity.id, receiver.name(), platform, "issued-by-me", "issued-by-receiver",
                     std::nullopt, false, Date::now());
    mine.lastHost = receiver.address().host;
    mine.lastPort = receiver.address().port;
    receiver.known->upsert(KnownDevice(core->identity().id, "Test Laptop", DevicePlatform::macos,
                                       "issued-by-receiver", "issued-by-me", KnownPolicy::autoAccept, false,
                                       Date::now()));
    core->addDevice(mine);
    waitForStoreWrites();
    return mine;
  }

  // Starts the operation that `make` returns as a task; the outcome fills in when it ends.
  template <class Make>
  auto begin(Make make) {
    return startTask(main.runtime, std::move(make)).outcome;
  }
  template <class Make>
  auto run(Make make) {
    auto outcome = begin(std::move(make));
    EXPECT_TRUE(main.runUntil([&] { return outcome->done; })) << "the operation did not end";
    return *outcome;
  }

  void waitForStoreWrites() {
    EXPECT_TRUE(main.runUntil([&] { return core->storeWritesDone(); }));
    main.runUntilIdle();
  }

  std::shared_ptr<ScriptedSecretStore> secrets = std::make_shared<ScriptedSecretStore>();
  TestRuntime main;
  InProcessDiscovery network{main.runtime};
  std::vector<std::unique_ptr<VeltoAdvertiser>> advertisers;
  std::unique_ptr<VeltoCore> core;
  bool browsing = false;
};

}  // namespace velto::testing
