#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "CoreFixture.hpp"
#include "HostileListener.hpp"
#include "LogCapture.hpp"
#include "kit/DeviceIdentity.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

std::string deviceID(char c) { return std::string(64, c); }

KnownDevice device(char c, double addedAt = 1000, bool blocked = false) {
  return KnownDevice(deviceID(c), std::string("Device ") + c, DevicePlatform::android, "issued", "peer", std::nullopt,
                     blocked, Date{addedAt});
}

std::vector<std::string> ids(const std::vector<KnownDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.id);
  return out;
}

// The file's identity on disk: an atomic write replaces it by another inode.
ino_t inode(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A request for `reach`: asks the device at each place for its info, pinned to `id`, and notes
// where it asked.
VeltoCore::Request askInfo(VeltoCore& core, const std::string& id, std::vector<HostPort>& triedAt) {
  return [&core, id, &triedAt](HostPort at) -> asio::awaitable<void> {
    triedAt.push_back(at);
    auto client = core.makeClient();
    auto asking = client.info(at, id);
    co_await std::move(asking);
  };
}

using VeltoCoreTest = CoreFixture;

TEST_F(VeltoCoreTest, TheIdentityIsStoredOnceAndLoadedAfterwards) {
  const auto id = core->identity().id;
  EXPECT_EQ(core->identityNotice(), std::nullopt);
  EXPECT_EQ(makeCore()->identity().id, id);
  EXPECT_EQ(core->localPeer(), (LocalPeer{id, "Test Laptop", DevicePlatform::macos}));
}

TEST_F(VeltoCoreTest, AnIdentityThatCannotBeStoredIsUsedForThisRunAndSaidSo) {
  const std::pair<const char*, std::set<std::string> ScriptedSecretStore::*> failures[] = {
      {"the store cannot be written", &ScriptedSecretStore::failingWrites},
      {"the store cannot be read", &ScriptedSecretStore::failingLookups},
  };
  for (const auto& [what, failing] : failures) {
    SCOPED_TRACE(what);
    secrets = std::make_shared<ScriptedSecretStore>();
    ((*secrets).*failing).insert(std::string(DeviceIdentity::privateKeyItem));
    LogCapture log("store");
    const auto first = makeCore();
    EXPECT_EQ(first->identityNotice(), std::string(VeltoCore::unstoredIdentityNotice));
    EXPECT_TRUE(log.contains("cannot read or store this device's identity"));
    // Each start makes another one, so pairings do not last.
    EXPECT_NE(makeCore()->identity().id, first->identity().id);
    EXPECT_EQ(DeviceIdentity::load(secrets->memory), std::nullopt);
  }
}

TEST_F(VeltoCoreTest, SettingsAreStoredOnlyWhenTheyChange) {
  int told = 0;
  const auto subscription = core->settings().subscribe([&](const ReceiveSettings&) { ++told; });
  EXPECT_EQ(core->settings().get(), ReceiveSettings::defaults("Test Laptop"));

  core->setSettings(core->settings().get());
  waitForStoreWrites();
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));

  auto changed = core->settings().get();
  changed.name = "Desk";
  changed.receiving = false;
  core->setSettings(changed);
  EXPECT_EQ(told, 1);
  waitForStoreWrites();
  EXPECT_EQ(SettingsStore(std::make_shared<UserDefaults>(settingsFile()), "x").settings(), changed);
  EXPECT_EQ(core->localPeer().name, "Desk");
}

TEST_F(VeltoCoreTest, MyDevicesAndNearbyUnknownDevices) {
  for (const auto& record : {device('c', 3000), device('a', 1000), device('f', 500, true), device('b', 1000)})
    core->addDevice(record);
  waitForStoreWrites();
  // Oldest first, equal dates in the store's order, blocked ones left out.
  EXPECT_EQ(ids(core->myDevices()), (std::vector{deviceID('a'), deviceID('b'), deviceID('c')}));
  EXPECT_EQ(core->knownDevice(deviceID('f'))->blocked, true);
  EXPECT_EQ(core->knownDevice(deviceID('A')), std::nullopt);

  core->browser().hold();
  announce("Blocked", deviceID('f'), "Blocked");
  announce("Paired", deviceID('a'), "Paired");
  announce("Stranger", deviceID('d'), "Stranger");
  ASSERT_EQ(core->browser().devices.get().size(), 3u);
  const auto unknown = core->nearbyUnknown();
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].id, deviceID('d'));
  EXPECT_TRUE(core->isNearby(deviceID('a')));
  EXPECT_FALSE(core->isNearby(deviceID('b')));
  core->browser().release(0ms);
}

TEST_F(VeltoCoreTest, DeviceEditsChangeOneFieldAndAnUnknownIDWritesNothing) {
  core->addDevice(device('a'));
  waitForStoreWrites();
  const auto edited = [&](const std::function<void()>& edit) {
    edit();
    waitForStoreWrites();
    return *core->knownDevice(deviceID('a'));
  };
  const auto id = deviceID('a');
  EXPECT_EQ(edited([&] { core->rename(id, " Den's phone "); }).localName, " Den's phone ");
  EXPECT_EQ(edited([&] { core->rename(id, " \t "); }).localName, std::nullopt);
  EXPECT_EQ(edited([&] { core->rename(id, ""); }).localName, std::nullopt);
  EXPECT_EQ(edited([&] { core->setPolicy(id, KnownPolicy::ask); }).policyOverride, KnownPolicy::ask);
  EXPECT_EQ(edited([&] { core->setPolicy(id, std::nullopt); }).policyOverride, std::nullopt);
  EXPECT_EQ(edited([&] { core->setSharesClipboard(id, false); }).clipboardAllowed, false);
  EXPECT_EQ(edited([&] { core->setBlocked(id, true); }).blocked, true);
  EXPECT_TRUE(core->myDevices().empty());
  // The file already says so: nothing is written.
  const auto before = inode(knownFile());
  edited([&] { core->setBlocked(id, true); });
  edited([&] { core->rename(deviceID('z'), "Nobody"); });
  EXPECT_EQ(inode(knownFile()), before);
  EXPECT_EQ(core->knownDevices().get().size(), 1u);
}

TEST_F(VeltoCoreTest, AnotherProgramsChangesArriveAndAreNotWrittenOver) {
  std::vector<std::vector<KnownDevice>> seen;
  const auto subscription = core->knownDevices().subscribe([&](const auto& list) { seen.push_back(list); });
  // The "Send to" helper, with its own store on the same file.
  KnownDevicesStore other(knownFile(), secrets);
  other.upsert(device('a'));
  ASSERT_TRUE(main.runUntil([&] { return core->knownDevice(deviceID('a')).has_value(); }));
  EXPECT_EQ(seen.size(), 1u);

  core->rename(deviceID('a'), "Den");
  waitForStoreWrites();
  other.remove(deviceID('a'));
  ASSERT_TRUE(main.runUntil([&] { return core->knownDevices().get().empty(); }));
  // An edit made with the old list in mind does not bring the device back.
  core->setBlocked(deviceID('a'), true);
  core->addDevice(device('b'));
  waitForStoreWrites();
  EXPECT_EQ(ids(KnownDevicesStore(knownFile(), secrets).all()), std::vector{deviceID('b')});
  EXPECT_EQ(ids(core->knownDevices().get()), std::vector{deviceID('b')});
}

TEST_F(VeltoCoreTest, ReloadSharedTakesTheOtherProgramsSettingsAndKeepsTheListOfAnUnreadableFile) {
  core->addDevice(device('a'));
  waitForStoreWrites();
  auto elsewhere = core->settings().get();
  elsewhere.name = "Renamed elsewhere";
  SettingsStore(std::make_shared<UserDefaults>(settingsFile()), "x").setSettings(elsewhere);
  std::ofstream(knownFile()) << "not a list";
  const auto reloaded = run([&] { return core->reloadShared(); });
  EXPECT_TRUE(reloaded.value);
  EXPECT_EQ(core->settings().get(), elsewhere);
  EXPECT_EQ(ids(core->knownDevices().get()), std::vector{deviceID('a')});
}

TEST_F(VeltoCoreTest, LiveAddressOnlyTakesADeviceFoundNow) {
  TestReceiver receiver("Phone");
  auto record = device('a');
  record.id = receiver.identity.id;
  record.lastHost = "127.0.0.1";
  record.lastPort = receiver.port();
  core->addDevice(record);
  waitForStoreWrites();

  auto missing = begin([&] { return core->liveAddress(receiver.identity.id, 2s); });
  main.advance(2s + VeltoBrowser::lookUpPollInterval);
  ASSERT_TRUE(missing->done);
  EXPECT_THROW(std::rethrow_exception(missing->error), ResolveError);

  advertise(receiver);
  const auto found = run([&] { return core->liveAddress(receiver.identity.id, 2s); });
  EXPECT_EQ(found.value, receiver.address());
}

TEST_F(VeltoCoreTest, RemovingADeviceForgetsItAndTellsIt) {
  TestReceiver receiver("Phone");
  const auto record = pairWith(receiver);
  ASSERT_TRUE(receiver.known->device(core->identity().id));
  core->browser().hold();
  // Browsing long enough to have found the device, had it been announced.
  main.advance(VeltoCore::lookUpTimeout);
  core->remove(record);
  waitForStoreWrites();
  EXPECT_EQ(core->knownDevice(record.id), std::nullopt);
  // Not browsed: told at the address it was last seen at.
  ASSERT_TRUE(main.runUntil([&] { return receiver.reported("unpaired"); }));
  EXPECT_EQ(receiver.known->device(core->identity().id), std::nullopt);
  core->browser().release(0ms);
}

// Another device announces a paired device's id: the pin turns its address down, the device is
// reached where it really is, and only that address is recorded.
struct SpoofCase {
  const char* what;
  bool deviceAnnounced;  // else only its last address leads to it
};

class SpoofTest : public CoreFixture, public ::testing::WithParamInterface<SpoofCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, SpoofTest,
                         ::testing::Values(SpoofCase{"announced after the spoofer", true},
                                           SpoofCase{"not announced: its last address", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_P(SpoofTest, ASpoofedAnnouncementNeitherBlocksNorMovesThePairedDevice) {
  TestReceiver receiver("Phone");
  TestReceiver spoofer("Spoofer");
  const auto id = receiver.identity.id;
  const auto record = pairWith(receiver);
  if (GetParam().deviceAnnounced) {
    // A stale last address: the announcement is the way to the device.
    core->addDevice([&] {
      auto moved = record;
      moved.lastPort = 1;
      return moved;
    }());
    waitForStoreWrites();
  }
  announce("Phone", id, "Phone", {InProcessDiscovery::loopbackIPv4(static_cast<std::uint16_t>(spoofer.port()))});
  if (GetParam().deviceAnnounced)
    announce("Phone (2)", id, "Phone", {InProcessDiscovery::loopbackIPv4(static_cast<std::uint16_t>(receiver.port()))});
  ASSERT_EQ(nearby(id).otherEndpoints.size(), GetParam().deviceAnnounced ? 1u : 0u);

  std::vector<HostPort> triedAt;
  const auto outcome = run([&] { return core->reach(id, askInfo(*core, id, triedAt)); });
  EXPECT_FALSE(outcome.error);
  ASSERT_EQ(triedAt.size(), 2u);
  EXPECT_EQ(triedAt.front(), spoofer.address());
  EXPECT_EQ(triedAt.back(), receiver.address());
  waitForStoreWrites();
  EXPECT_EQ(core->knownDevice(id)->lastPort, receiver.port());
}

// Something announced under the device's id that fails before any TLS handshake completes
// (a connection closed or reset, a handshake cut short or answered with other bytes, one that
// never answers) is passed over like a failed pin: the device is reached where it really is.
struct HostileCase {
  const char* what;
  HostileListener::Behaviour behaviour;
};

class HostilePlaceTest : public CoreFixture, public ::testing::WithParamInterface<HostileCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePlaceTest,
    ::testing::Values(HostileCase{"closes at once", HostileListener::Behaviour::closeAtOnce},
                      HostileCase{"resets", HostileListener::Behaviour::reset},
                      HostileCase{"closes after the first flight", HostileListener::Behaviour::closeAfterHello},
                      HostileCase{"answers without TLS", HostileListener::Behaviour::garbage},
                      HostileCase{"stalls", HostileListener::Behaviour::stall}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_P(HostilePlaceTest, AFailureBeforeTheHandshakeMovesOnToTheNextPlace) {
  SCOPED_TRACE(GetParam().what);
  TestReceiver receiver("Phone");
  HostileListener hostile(GetParam().behaviour);
  const auto id = receiver.identity.id;
  auto record = pairWith(receiver);
  // The stall is given up after the connect limit, not the reply's.
  core->setClientTimeouts(ClientTimeouts{.connect = 500ms});
  announce("Phone", id, "Phone", {InProcessDiscovery::loopbackIPv4(hostile.port())});
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "the device announced after it" : "the device at its last address");
    record.lastPort = announced ? 1 : receiver.port();
    core->addDevice(record);
    waitForStoreWrites();
    if (announced)
      announce("Phone (2)", id, "Phone", {InProcessDiscovery::loopbackIPv4(static_cast<std::uint16_t>(receiver.port()))});
    else
      network.remove(InProcessDiscovery::endpoint("Phone (2)"));
    // The browser may pass through other lists while the services change: wait for the one the
    // case is about, the hostile service first.
    nearby(id);
    ASSERT_TRUE(main.runUntil([&] {
      const auto device = core->browser().device(id);
      return device && device->endpoint == InProcessDiscovery::endpoint("Phone") &&
             device->otherEndpoints.size() == (announced ? 1u : 0u);
    }));

    const int before = hostile.accepted();
    std::vector<HostPort> triedAt;
    const auto outcome = run([&] { return core->reach(id, askInfo(*core, id, triedAt)); });
    EXPECT_FALSE(outcome.error) << VeltoClientError::from(outcome.error).description();
    EXPECT_GT(hostile.accepted(), before);
    // On a loaded machine the hostile service's look-up may give up first, and then only the
    // device is tried: whenever the hostile place was tried, the device still came after it.
    ASSERT_FALSE(triedAt.empty());
    if (triedAt.size() == 2) {
      EXPECT_EQ(triedAt.front().port, hostile.port());
    }
    EXPECT_EQ(triedAt.back(), receiver.address());
  }
}

// A paired device restarted on another port: its last address is stale (nothing listens there
// any more, or another program or device does) while it announces where it is now. The request
// goes where it is announced whenever browsing has not yet had its chance to find it, and a
// last address that fails is passed over for an announcement heard meanwhile.
struct StaleCase {
  const char* what;
  enum class Browse { justStarted, lingerEnded, runningLong } browse;
  enum class Stale { nobody, closes, anotherDevice, stalls } stale;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.what; }

class StaleAddressTest : public CoreFixture, public ::testing::WithParamInterface<StaleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleAddressTest,
    ::testing::Values(
        StaleCase{"a browse just started (the send panel opened); nothing at the old port",
                  StaleCase::Browse::justStarted, StaleCase::Stale::nobody},
        StaleCase{"a browse just started; a program that closes at the old port", StaleCase::Browse::justStarted,
                  StaleCase::Stale::closes},
        StaleCase{"a browse just started; another device at the old address", StaleCase::Browse::justStarted,
                  StaleCase::Stale::anotherDevice},
        StaleCase{"the popover's hold released and its linger over", StaleCase::Browse::lingerEnded,
                  StaleCase::Stale::nobody},
        StaleCase{"browsing for long; announced while the old port stalls", StaleCase::Browse::runningLong,
                  StaleCase::Stale::stalls}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_P(StaleAddressTest, TheAnnouncedPlaceWinsOverAStaleLastAddress) {
  const auto& c = GetParam();
  TestReceiver receiver("Phone");
  const auto id = receiver.identity.id;
  auto record = pairWith(receiver);
  std::optional<HostileListener> hostile;
  std::optional<TestReceiver> other;
  switch (c.stale) {
    case StaleCase::Stale::nobody:
      record.lastPort = HostileListener(HostileListener::Behaviour::closeAtOnce).port();
      break;
    case StaleCase::Stale::closes:
      record.lastPort = hostile.emplace(HostileListener::Behaviour::closeAtOnce).port();
      break;
    case StaleCase::Stale::stalls:
      record.lastPort = hostile.emplace(HostileListener::Behaviour::stall).port();
      break;
    case StaleCase::Stale::anotherDevice:
      record.lastPort = other.emplace("Laptop").port();
      break;
  }
  core->addDevice(record);
  waitForStoreWrites();
  // A stalled place is given up after the connect limit (real time).
  core->setClientTimeouts(ClientTimeouts{.connect = 2s});

  auto& browser = core->browser();
  if (c.browse == StaleCase::Browse::lingerEnded) {
    browser.hold();
    main.runUntilIdle();
    browser.release(5s);
    main.advance(5s);
    ASSERT_FALSE(browser.isBrowsing.get());
  } else {
    browser.hold();
  }
  if (c.browse == StaleCase::Browse::runningLong) main.advance(VeltoCore::lookUpTimeout);

  std::vector<HostPort> triedAt;
  auto outcome = begin([&] { return core->reach(id, askInfo(*core, id, triedAt)); });
  if (c.browse == StaleCase::Browse::runningLong) {
    // The list has had its chance: the last address is tried at once, and while it stalls the
    // device announces itself.
    ASSERT_TRUE(main.runUntil([&] { return hostile->accepted() == 1; }));
    advertise(receiver);
  } else {
    // The network answers the fresh browse a second later.
    main.advance(1s);
    EXPECT_TRUE(triedAt.empty()) << "the last address was tried before browsing had its chance";
    advertise(receiver);
    main.advance(VeltoBrowser::lookUpPollInterval);
  }
  ASSERT_TRUE(main.runUntil([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->error) << VeltoClientError::from(outcome->error).description();
  ASSERT_FALSE(triedAt.empty());
  EXPECT_EQ(triedAt.back(), receiver.address());
  EXPECT_EQ(triedAt.size(), c.browse == StaleCase::Browse::runningLong ? 2u : 1u);
  waitForStoreWrites();
  EXPECT_EQ(core->knownDevice(id)->lastPort, receiver.port()) << "the place that worked is recorded";
  if (c.browse != StaleCase::Browse::lingerEnded) browser.release(0ms);
}

// When no place leads to the device, the user is told what went wrong at the last one tried,
// not at a spoofer announced before it.
TEST_F(VeltoCoreTest, WhenNoPlaceWorksTheLastFailureIsTold) {
  TestReceiver receiver("Phone");
  TestReceiver spoofer("Spoofer");
  const auto id = receiver.identity.id;
  auto record = pairWith(receiver);
  HostileListener closing(HostileListener::Behaviour::closeAtOnce);
  record.lastPort = closing.port();
  core->addDevice(record);
  waitForStoreWrites();
  announce("Phone", id, "Phone", {InProcessDiscovery::loopbackIPv4(static_cast<std::uint16_t>(spoofer.port()))});
  nearby(id);
  std::vector<HostPort> triedAt;
  const auto outcome = run([&] { return core->reach(id, askInfo(*core, id, triedAt)); });
  EXPECT_EQ(triedAt.size(), 2u);
  const auto error = VeltoClientError::from(outcome.error);
  EXPECT_EQ(closing.accepted(), 1);
  EXPECT_NE(error, VeltoClientError(VeltoClientError::pinMismatch));
  EXPECT_EQ(error.kind(), VeltoClientError::transport) << error.description();
}

TEST_F(VeltoCoreTest, ReachStopsAtAFailureFromTheDeviceItself) {
  TestReceiver receiver("Phone");
  const auto id = receiver.identity.id;
  advertise(receiver);
  nearby(id);
  int tries = 0;
  const auto declined = [&](HostPort) -> asio::awaitable<void> {
    ++tries;
    throw VeltoClientError(VeltoClientError::declined);
    co_return;
  };
  const auto outcome = run([&] { return core->reach(id, declined); });
  EXPECT_EQ(tries, 1);
  EXPECT_THROW(std::rethrow_exception(outcome.error), VeltoClientError);
  // Unknown: nothing is recorded.
  waitForStoreWrites();
  EXPECT_EQ(core->knownDevice(id), std::nullopt);
}

TEST_F(VeltoCoreTest, TheHubGoingStopsARemovalsUnpairThatHasNotRun) {
  TestReceiver receiver("Phone");
  const auto record = pairWith(receiver);
  core->remove(record);
  core.reset();
  EXPECT_FALSE(main.runUntil([&] { return receiver.reported("unpaired"); }, 1s));
  EXPECT_TRUE(receiver.known->device(makeCore()->identity().id));
}

// At quit the main executor no longer turns: the writes queued behind a slow keyring are made
// all the same, within the limit, and what the limit cuts off is logged.
TEST_F(VeltoCoreTest, FinishingAtQuitMakesEveryQueuedWriteWithinItsLimit) {
  for (const bool keyringAnswers : {true, false}) {
    SCOPED_TRACE(keyringAnswers ? "the keyring answers late" : "the keyring hangs past the limit");
    std::filesystem::remove(knownFile());
    std::filesystem::remove(settingsFile());
    core = makeCore();
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    secrets->beforeWrite = [answered](const std::string&) { answered.wait(); };
    LogCapture log("store");
    core->addDevice(device('a'));
    core->rename(deviceID('a'), "Den's phone");
    auto settings = core->settings().get();
    settings.name = "Quitting Laptop";
    core->setSettings(settings);
    std::thread keyring;
    if (keyringAnswers) keyring = std::thread([&answer] {
        std::this_thread::sleep_for(100ms);
        answer.set_value();
      });
    const bool finished = core->finishStoreWrites(keyringAnswers ? 10s : 100ms);
    if (keyring.joinable())
      keyring.join();
    else
      answer.set_value();
    EXPECT_EQ(finished, keyringAnswers);
    EXPECT_EQ(log.contains("were not all made"), !keyringAnswers);
    EXPECT_TRUE(core->finishStoreWrites(10s)) << "the write under way ends once the keyring answers";
    core.reset();
    secrets->beforeWrite = nullptr;
    const auto stored = KnownDevicesStore(knownFile(), secrets).device(deviceID('a'));
    const auto name = SettingsStore(std::make_shared<UserDefaults>(settingsFile()), "Test Laptop").settings().name;
    if (keyringAnswers) {
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->localName, "Den's phone");
      EXPECT_EQ(name, "Quitting Laptop");
    } else {
      EXPECT_EQ(name, "Test Laptop") << "what waited behind the hanging write is dropped";
    }
  }
}

// address(for:): where the device is found, and what is recorded.
struct AddressCase {
  const char* what;
  bool browsing;
  std::chrono::milliseconds browsedFor;  // before the question
  enum class Seen { no, resolvable, unresolvable, lateResolvable } seen;
  std::optional<HostPort> stored;
  enum class Expect { receiver, stored, resolveTimeout, noAddress } expect;
  std::chrono::milliseconds clock;  // the time the answer takes
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.what; }

class AddressTest : public CoreFixture, public ::testing::WithParamInterface<AddressCase> {};

const HostPort storedAddress{"10.0.0.9", 4000};

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTest,
    ::testing::Values(
        AddressCase{"browsing and listed: resolved and recorded", true, 0s, AddressCase::Seen::resolvable,
                    storedAddress, AddressCase::Expect::receiver, 0s},
        AddressCase{"browsing for 3 s, not listed: the stored address at once", true, 3s, AddressCase::Seen::no,
                    storedAddress, AddressCase::Expect::stored, 0s},
        AddressCase{"browsing for 1.2 s, not listed: the stored address once browsing has had 3 s", true, 1200ms,
                    AddressCase::Seen::no, storedAddress, AddressCase::Expect::stored, 1800ms},
        AddressCase{"browsing just started: found when it shows up", true, 0s, AddressCase::Seen::lateResolvable,
                    storedAddress, AddressCase::Expect::receiver, 1s},
        AddressCase{"listed but not resolving: the resolver's error, not the stored address", true, 0s,
                    AddressCase::Seen::unresolvable, storedAddress, AddressCase::Expect::resolveTimeout, 8s},
        AddressCase{"not browsing: found by the look-up", false, 0s, AddressCase::Seen::lateResolvable, std::nullopt,
                    AddressCase::Expect::receiver, 1s},
        AddressCase{"not browsing, not found: the stored address after 3 s", false, 0s, AddressCase::Seen::no,
                    storedAddress, AddressCase::Expect::stored, 3s},
        AddressCase{"not found and no port stored", false, 0s, AddressCase::Seen::no, HostPort{"10.0.0.9", -1},
                    AddressCase::Expect::noAddress, 3s},
        AddressCase{"not found and not known", false, 0s, AddressCase::Seen::no, std::nullopt,
                    AddressCase::Expect::noAddress, 3s}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_P(AddressTest, FindsTheDeviceWhereItIs) {
  const auto& c = GetParam();
  TestReceiver receiver("Phone");
  const auto id = receiver.identity.id;
  if (c.stored) {
    auto record = device('a');
    record.id = id;
    record.lastHost = c.stored->host;
    if (c.stored->port >= 0) record.lastPort = c.stored->port;
    core->addDevice(record);
    waitForStoreWrites();
  }
  if (c.browsing) core->browser().hold();
  main.advance(c.browsedFor);
  if (c.seen == AddressCase::Seen::resolvable) advertise(receiver);
  if (c.seen == AddressCase::Seen::unresolvable) announce("Phone", id, "Phone");

  auto outcome = begin([&] { return core->address(id); });
  main.runUntilIdle();
  if (c.seen == AddressCase::Seen::lateResolvable) {
    main.advance(500ms);
    EXPECT_FALSE(outcome->done);
    advertise(receiver);
  }
  if (c.clock > 0s) {
    main.advance(c.clock - 1ms);
    if (c.seen != AddressCase::Seen::lateResolvable) {
      EXPECT_FALSE(outcome->done) << "answered early";
    }
    main.advance(1ms);
  }
  ASSERT_TRUE(main.runUntil([&] { return outcome->done; }));

  switch (c.expect) {
    case AddressCase::Expect::receiver:
      EXPECT_EQ(outcome->value, receiver.address());
      break;
    case AddressCase::Expect::stored:
      EXPECT_EQ(outcome->value, c.stored);
      break;
    case AddressCase::Expect::resolveTimeout:
    case AddressCase::Expect::noAddress: {
      ASSERT_TRUE(outcome->error);
      try {
        std::rethrow_exception(outcome->error);
      } catch (const ResolveError& error) {
        EXPECT_EQ(error.kind(), c.expect == AddressCase::Expect::noAddress ? ResolveError::Kind::noAddress
                                                                            : ResolveError::Kind::timeout);
      }
      break;
    }
  }
  // Finding an address records nothing: only a request that went through there does.
  waitForStoreWrites();
  if (const auto known = core->knownDevice(id)) {
    EXPECT_EQ(known->lastHost, c.stored->host);
  }
  if (c.browsing) core->browser().release(0ms);
}

}  // namespace
}  // namespace velto::testing
