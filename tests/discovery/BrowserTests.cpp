/*
 * Checks how VeltoBrowser turns raw browse results into a list of nearby devices, and when it
 * browses at all. The BrowseResultsTest cases call acceptedDevices directly, without an event
 * loop. The BrowserTest and LookUpTest cases run a browser on an in-process directory with a clock
 * that moves only through advance, so they can check a linger or a deadline just before and just
 * after it is due. Screens share one browse by calling hold and release, and a look-up for a
 * device that is not listed holds it in the same way for as long as it waits.
 */
#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>

#include "LogCapture.hpp"
#include "TestRuntime.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "discovery/TXTRecord.hpp"
#include "discovery/VeltoAdvertiser.hpp"
#include "discovery/VeltoBrowser.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

const std::string ownID(64, 'e');
// Letters and a digit together, so that upper() changes the id and lower case brings back exactly
// the same text. It also serves for the wrong lengths: substr(1) gives 63 characters and adding
// "a" gives 65.
const std::string peerID = std::string(63, 'a') + "1";
const std::string otherID = std::string(63, 'b') + "2";

std::string upper(std::string text) {
  // toupper is defined only for values of an unsigned char, so a negative char has to be converted
  // first.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A TXT record of the given entries, each "key=value" or a bare key.
Bytes txt(std::initializer_list<std::pair<std::string, std::optional<std::string>>> entries) {
  Bytes record;
  for (const auto& [key, value] : entries) {
    if (value) {
      TXTRecord::append(record, key, *value);
    } else {
      // A bare key gets a length byte and no "=". append cannot write it, because even an empty
      // value reads back as present.
      record.push_back(static_cast<std::uint8_t>(key.size()));
      record.insert(record.end(), key.begin(), key.end());
    }
  }
  return record;
}

BrowseResult result(std::string instance, std::optional<Bytes> record) {
  return BrowseResult{InProcessDiscovery::endpoint(std::move(instance)), std::move(record)};
}

// The same five entries, in the same order, that VeltoAdvertiser writes. The instance name and the
// "n" entry are given apart, so a test can tell which of them a device was named after.
BrowseResult peer(std::string instance, const std::string& id, std::string name, std::string platform = "ios") {
  return result(std::move(instance), txt({{"v", "2"}, {"id", id}, {"n", std::move(name)}, {"p", std::move(platform)}, {"c", "1"}}));
}

TEST(BrowseResultsTest, OnlyServicesOfThisProtocolThatNameAnotherDeviceAreListed) {
  struct Case {
    const char* what;
    BrowseResult result;
    // None means that the result has to be left out of the list.
    std::optional<NearbyDevice> listed;
  };
  const auto endpoint = InProcessDiscovery::endpoint("Phone");
  // The ids are put in lower case before they are compared, which is why this device's own id in
  // capitals is left out as well. Names are cleaned rather than refused: the byte 0xFF is not
  // valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD, while the line break and U+202E,
  // which reverses the direction of text, disappear.
  const Case cases[] = {
      {"a peer as it announces itself", peer("Phone", peerID, "Anna's phone"),
       NearbyDevice{peerID, "Anna's phone", DevicePlatform::ios, endpoint}},
      {"no TXT record yet", result("Phone", std::nullopt), std::nullopt},
      {"no version", result("Phone", txt({{"id", peerID}})), std::nullopt},
      {"version 1", result("Phone", txt({{"v", "1"}, {"id", peerID}})), std::nullopt},
      {"version 3", result("Phone", txt({{"v", "3"}, {"id", peerID}})), std::nullopt},
      {"version without a value", result("Phone", txt({{"v", std::nullopt}, {"id", peerID}})), std::nullopt},
      {"no id", result("Phone", txt({{"v", "2"}, {"n", "x"}})), std::nullopt},
      {"id of 63 characters", result("Phone", txt({{"v", "2"}, {"id", peerID.substr(1)}})), std::nullopt},
      {"id of 65 characters", result("Phone", txt({{"v", "2"}, {"id", peerID + "a"}})), std::nullopt},
      {"id with a character outside 0-9a-f", result("Phone", txt({{"v", "2"}, {"id", std::string(63, 'a') + "g"}})),
       std::nullopt},
      {"own id", result("Phone", txt({{"v", "2"}, {"id", ownID}})), std::nullopt},
      {"own id in capitals", result("Phone", txt({{"v", "2"}, {"id", upper(ownID)}})), std::nullopt},
      {"id in capitals: listed in lower case", result("Phone", txt({{"v", "2"}, {"id", upper(peerID)}, {"p", "android"}})),
       NearbyDevice{peerID, "Phone", DevicePlatform::android, endpoint}},
      {"no name: the instance name", result("Phone", txt({{"v", "2"}, {"id", peerID}, {"p", "macos"}})),
       NearbyDevice{peerID, "Phone", DevicePlatform::macos, endpoint}},
      {"empty name: the instance name", peer("Phone", peerID, ""),
       NearbyDevice{peerID, "Phone", DevicePlatform::ios, endpoint}},
      {"no platform: windows", result("Phone", txt({{"v", "2"}, {"id", peerID}})),
       NearbyDevice{peerID, "Phone", DevicePlatform::windows, endpoint}},
      {"platform in capitals: windows", peer("Phone", peerID, "P", "Android"),
       NearbyDevice{peerID, "P", DevicePlatform::windows, endpoint}},
      {"unknown platform: windows", peer("Phone", peerID, "P", "linux"),
       NearbyDevice{peerID, "P", DevicePlatform::windows, endpoint}},
      {"keys in capitals", result("Phone", txt({{"V", "2"}, {"ID", peerID}, {"N", "Caps"}})),
       NearbyDevice{peerID, "Caps", DevicePlatform::windows, endpoint}},
      {"a name that is not UTF-8 is repaired", peer("Phone", peerID, "Bad \xFF name"),
       NearbyDevice{peerID, "Bad \xEF\xBF\xBD name", DevicePlatform::ios, endpoint}},
      {"a name loses line breaks and bidi overrides", peer("Phone", peerID, "Den\n\u202Eenohp"),
       NearbyDevice{peerID, "Denenohp", DevicePlatform::ios, endpoint}},
      {"a name holds at most 100 characters", peer("Phone", peerID, std::string(150, 'x')),
       NearbyDevice{peerID, std::string(100, 'x'), DevicePlatform::ios, endpoint}},
  };
  for (const auto& c : cases) {
    // Each result is judged alone, so no case can hide another that has the same id.
    const auto devices = VeltoBrowser::acceptedDevices({c.result}, ownID);
    if (c.listed) {
      ASSERT_EQ(devices.size(), 1u) << c.what;
      EXPECT_EQ(devices[0], *c.listed) << c.what;
    } else {
      EXPECT_TRUE(devices.empty()) << c.what;
    }
  }
}

TEST(BrowseResultsTest, OneEntryPerDeviceSortedByNameIgnoringCase) {
  // Ignoring case gives ant, Ant, Bee, bz, zed. A plain comparison of bytes would put the capitals
  // first: Ant, Bee, ant, bz, zed.
  const auto devices = VeltoBrowser::acceptedDevices(
      {
          peer("Zed", otherID, "zed"),
          peer("Bee on Wi-Fi", peerID, "Bee"),
          peer("Bee on Ethernet", peerID, "Bee"),  // the same id again: the first one names it
          peer("ant", std::string(64, 'c'), "ant"),
          peer("Ant", std::string(64, 'd'), "Ant"),  // equal ignoring case: stays after "ant"
          peer("Mid", std::string(64, 'f'), "bz"),
      },
      ownID);
  std::vector<std::string> order;
  // The device name alone would not show which of the two "Bee" services was kept as the main
  // endpoint, so the endpoint's name is added.
  for (const auto& device : devices) order.push_back(device.name + " " + device.endpoint.name);
  EXPECT_EQ(order, (std::vector<std::string>{"ant ant", "Ant Ant", "Bee Bee on Wi-Fi", "bz Mid", "zed Zed"}));
  // Every service that claims the id stays a place to try: the first may be another device.
  EXPECT_EQ(devices[2].endpoints(), (std::vector<ServiceEndpoint>{InProcessDiscovery::endpoint("Bee on Wi-Fi"),
                                                                  InProcessDiscovery::endpoint("Bee on Ethernet")}));
  EXPECT_TRUE(devices[0].otherEndpoints.empty());
}

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() {
    // The phone is in the directory before any browse starts, so the first results already contain
    // it. It has no addresses, because these tests resolve nothing.
    network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint("Phone"), peer("Phone", peerID, "Phone").txt, {}});
  }

  // Compares the browser's own flag with the directory's count, so a browse left running, or a
  // second one started, fails the check too.
  bool browsing() const { return browser.isBrowsing.get() && network.browsesRunning() == 1; }

  TestRuntime main;
  InProcessDiscovery network{main.runtime};
  LogCapture log{"discovery"};
  // Declared last and so destroyed first, while the directory and the runtime it refers to still
  // exist.
  VeltoBrowser browser{main.runtime, network, ownID};
};

TEST_F(BrowserTest, BrowsesWhileHeldAndStopsAfterTheLinger) {
  EXPECT_FALSE(browser.isBrowsing.get());
  browser.hold();
  EXPECT_TRUE(browser.isBrowsing.get());
  main.runUntilIdle();
  ASSERT_EQ(browser.devices.get().size(), 1u);
  EXPECT_EQ(browser.device(peerID)->name, "Phone");
  // device() compares ids as they are. The listed ids are in lower case, so a caller has to pass
  // lower case.
  EXPECT_EQ(browser.device(upper(peerID)), std::nullopt);

  browser.release(5s);
  // 4900 ms of the 5000 ms linger: the browse and its list are both still there. The next 100 ms
  // complete it, and the list is emptied together with the stop.
  main.advance(4900ms);
  EXPECT_TRUE(browsing());
  EXPECT_EQ(browser.devices.get().size(), 1u);
  main.advance(100ms);
  EXPECT_FALSE(browser.isBrowsing.get());
  EXPECT_EQ(network.browsesRunning(), 0u);
  EXPECT_TRUE(browser.devices.get().empty());
}

TEST_F(BrowserTest, HoldsAndReleasesInSequence) {
  // Two holds, one release: no linger.
  browser.hold();
  browser.hold();
  browser.release(1s);
  // Ten times the linger of 1 second, so a countdown started by the first release would have ended
  // long ago.
  main.advance(10s);
  EXPECT_TRUE(browsing());

  // The second release starts the linger; a hold during it keeps the same browse and list.
  browser.release(1s);
  // Half of the linger. The hold that follows has to cancel the countdown, or the browse would
  // stop during the 10 seconds after it.
  main.advance(500ms);
  const auto listed = browser.devices.get();
  browser.hold();
  main.advance(10s);
  EXPECT_TRUE(browsing());
  EXPECT_EQ(network.browsesStarted(), 1u);
  EXPECT_EQ(browser.devices.get(), listed);

  // A zero linger stops in a later turn: a hold in the same turn keeps browsing.
  browser.release(0s);
  browser.hold();
  main.runUntilIdle();
  EXPECT_TRUE(browsing());
  EXPECT_EQ(network.browsesStarted(), 1u);

  browser.release(0s);
  main.runUntilIdle();
  EXPECT_FALSE(browser.isBrowsing.get());

  // A release without a hold still counts down to a stop, and the holds stay at none: one hold
  // starts browsing and its release stops it.
  browser.release(0s);
  main.runUntilIdle();
  // Had the extra release taken the count to -1, this hold would only bring it back to 0 and
  // nothing would start.
  browser.hold();
  EXPECT_TRUE(browser.isBrowsing.get());
  browser.release(0s);
  main.runUntilIdle();
  EXPECT_FALSE(browser.isBrowsing.get());
}

TEST_F(BrowserTest, FollowsTheResultsAndNotifiesOnlyOnChange) {
  int told = 0;
  const auto subscription = browser.devices.subscribe([&](const auto&) { ++told; });
  browser.hold();
  main.runUntilIdle();
  // One call, for the change from an empty list to the phone. Subscribing makes no call of its
  // own.
  EXPECT_EQ(told, 1);
  // A service that is not a peer changes nothing that is listed.
  network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint("Printer", "_velto._tcp"), txt({{"v", "1"}}), {}});
  main.runUntilIdle();
  EXPECT_EQ(told, 1);
  // The same device under another endpoint is a change.
  network.remove(InProcessDiscovery::endpoint("Phone"));
  network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint("Phone #2"), peer("x", peerID, "Phone").txt, {}});
  main.runUntilIdle();
  // The removal and the new service are told separately, although both were made in the same turn:
  // call 2 brings the list without the phone, call 3 the list with its new endpoint.
  EXPECT_EQ(told, 3);
  EXPECT_EQ(browser.device(peerID)->endpoint.name, "Phone #2");
  browser.release(0s);
}

TEST_F(BrowserTest, AFailedBrowseStartsAgainAfterTwoSecondsWhileHeld) {
  browser.hold();
  main.runUntilIdle();
  // Unlike a missing daemon, a failed browse is over: the flag goes off, the list is emptied and
  // the error stays readable until a new browse is ready.
  network.failBrowses("Bad state");
  main.runUntilIdle();
  EXPECT_FALSE(browser.isBrowsing.get());
  EXPECT_TRUE(browser.devices.get().empty());
  EXPECT_EQ(browser.lastError.get(), "Bad state");

  // 1900 ms and then 100 ms make up the two seconds, so the browse starts neither early nor late.
  main.advance(1900ms);
  EXPECT_FALSE(browser.isBrowsing.get());
  main.advance(100ms);
  EXPECT_TRUE(browsing());
  EXPECT_EQ(network.browsesStarted(), 2u);
  EXPECT_EQ(browser.lastError.get(), std::nullopt);  // the new browse is ready
  EXPECT_EQ(browser.devices.get().size(), 1u);

  // Released within the two seconds: it stays idle.
  network.failBrowses("Bad state");
  main.runUntilIdle();
  // The pause before the next attempt has begun by now. The release has to call that attempt off,
  // and so the number of browses started stays at 2.
  browser.release(5s);
  main.advance(10s);
  EXPECT_FALSE(browser.isBrowsing.get());
  EXPECT_EQ(network.browsesStarted(), 2u);
}

TEST_F(BrowserTest, WithoutADaemonItWaitsSaysSoOnceAndGoesOnWhenOneAnswers) {
  browser.hold();
  main.runUntilIdle();
  network.stopDaemon("Daemon not running");
  main.runUntilIdle();
  EXPECT_TRUE(browser.isBrowsing.get());
  EXPECT_TRUE(browser.devices.get().empty());
  EXPECT_EQ(browser.lastError.get(), "Daemon not running");
  // Later screens hold and release meanwhile.
  browser.hold();
  // This gives back only the hold just taken. The first one remains, so the 10 seconds that follow
  // do not end the wait.
  browser.release(5s);
  main.advance(10s);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Browsing waits: Daemon not running"});

  network.startDaemon();
  main.runUntilIdle();
  EXPECT_EQ(browser.lastError.get(), std::nullopt);
  EXPECT_EQ(browser.devices.get().size(), 1u);
  // Still the first browse: it waited for the daemon and went on, and was not replaced by a new
  // one.
  EXPECT_EQ(network.browsesStarted(), 1u);
}

TEST_F(BrowserTest, ListsAdvertisersOnTheSameNetworkButNotItself) {
  VeltoAdvertiser self(network);
  self.start("Me", ownID, DevicePlatform::macos, 1);
  VeltoAdvertiser other(network);
  // An empty name is registered as "Velto", and the browser falls back to that instance name
  // because the "n" entry is empty.
  other.start("", otherID, DevicePlatform::windows, 2);
  browser.hold();
  main.runUntilIdle();
  std::vector<std::string> names;
  for (const auto& device : browser.devices.get()) names.push_back(device.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Phone", "Velto"}));
}

class LookUpTest : public BrowserTest {
 protected:
  // Starts a look-up; its outcome lands in `found` once it ends.
  Task lookUp(const std::string& id, std::chrono::milliseconds timeout) {
    // The id and the time-out are copied into the coroutine, because the caller's string may be
    // gone before it runs. The result is moved into `found` only when the look-up ends normally; a
    // cancelled one leaves `done` false.
    return main.runtime.spawn([this, id, timeout]() -> asio::awaitable<void> {
      auto looking = browser.lookUp(id, timeout);
      found = co_await std::move(looking);
      done = true;
    });
  }

  std::optional<NearbyDevice> found;
  // Tells a look-up that ended without a device from one that is still running, since `found` is
  // empty in both cases.
  bool done = false;
};

TEST_F(LookUpTest, AListedDeviceComesBackAtOnceWithoutAHold) {
  browser.hold();
  main.runUntilIdle();
  lookUp(peerID, 3s);
  main.runUntilIdle();
  ASSERT_TRUE(done);
  EXPECT_EQ(found->id, peerID);
  // Only the screen's hold: one release stops browsing.
  browser.release(0s);
  main.runUntilIdle();
  EXPECT_FALSE(browser.isBrowsing.get());
}

TEST_F(LookUpTest, WaitsForADeviceThatShowsUpAndLingersAfterwards) {
  const auto lateID = std::string(64, '7');
  lookUp(lateID, 3s);
  main.advance(1s);
  EXPECT_FALSE(done);
  EXPECT_TRUE(browser.isBrowsing.get());
  network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint("Late"), peer("Late", lateID, "Late").txt, {}});
  main.advance(150ms);  // the next poll finds it
  ASSERT_TRUE(done);
  EXPECT_EQ(found->id, lateID);
  // The look-up released its hold at some point in the last 150 ms. After these 4800 ms at most
  // 4950 have passed since then, so a linger of 5 seconds is still running; 200 ms later at least
  // 5000 have passed.
  main.advance(4800ms);
  EXPECT_TRUE(browser.isBrowsing.get());
  main.advance(200ms);
  EXPECT_FALSE(browser.isBrowsing.get());
}

TEST_F(LookUpTest, ADeviceThatNeverShowsUpGivesNoneAtTheDeadline) {
  lookUp(otherID, 3s);
  main.advance(2900ms);
  EXPECT_FALSE(done);
  // This goes 50 ms past the deadline of 3 seconds, to leave room for the last check.
  main.advance(150ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(found, std::nullopt);
  main.advance(5s);
  EXPECT_FALSE(browser.isBrowsing.get());
}

TEST_F(LookUpTest, EndsAsSoonAsTheBrowseSaysDiscoveryCannotRun) {
  network.stopDaemon("Daemon not running");
  lookUp(peerID, 3s);
  // One poll is enough. Without the early end the look-up would go on for its full 3 seconds.
  main.advance(VeltoBrowser::lookUpPollInterval);
  ASSERT_TRUE(done);
  EXPECT_EQ(found, std::nullopt);
  // Once a daemon answers, a look-up waits for its device again.
  network.startDaemon();
  // The first look-up set the flag, so it has to be cleared before it can say anything about the
  // second.
  done = false;
  const auto lateID = std::string(64, '7');
  lookUp(lateID, 3s);
  main.advance(1s);
  EXPECT_FALSE(done);
}

TEST_F(LookUpTest, AZeroTimeOutChecksOnceMoreAfterHolding) {
  lookUp(peerID, 0s);
  main.runUntilIdle();
  // The browse answers in a later turn than the one that held it.
  ASSERT_TRUE(done);
  // The phone is in the directory, but its result had not arrived at the only check after the
  // hold. The browse lingers all the same, so a later look-up can find it listed.
  EXPECT_EQ(found, std::nullopt);
  EXPECT_TRUE(browser.isBrowsing.get());
  main.advance(5s);
  EXPECT_FALSE(browser.isBrowsing.get());
}

TEST_F(LookUpTest, CancellingTheCallerEndsTheLookUpAndStillReleases) {
  const auto task = lookUp(otherID, 3s);
  main.advance(1s);
  // Cancelled after 1 of its 3 seconds, while it still holds the browse.
  task.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  EXPECT_FALSE(done);
  // The cancelled look-up has to give its hold back with the usual linger. If the hold were lost,
  // browsing would not end after these 5 seconds.
  main.advance(5s);
  EXPECT_FALSE(browser.isBrowsing.get());
}

}  // namespace
}  // namespace velto::testing
