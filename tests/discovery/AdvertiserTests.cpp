/*
 * Checks how a device is announced over DNS-SD, first as bytes and then as behaviour. The
 * TXTRecordTest cases build records and instance names with VeltoAdvertiser's static functions and
 * read entries back through TXTRecord, without an event loop. The AdvertiserTest cases run a
 * VeltoAdvertiser against an in-process directory: the answer to a start comes in a later turn, so
 * a test calls runUntilIdle and then compares the advertiser's values, the listed services and the
 * captured log. A check made before runUntilIdle sees the state from before that answer.
 */
#include <gtest/gtest.h>

#include "LogCapture.hpp"
#include "TestRuntime.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "discovery/TXTRecord.hpp"
#include "discovery/VeltoAdvertiser.hpp"

namespace velto::testing {
namespace {

// 64 characters, so the "id" entry of a record is 3 + 64 = 67 bytes long.
const std::string deviceID(64, 'a');

Bytes bytes(std::initializer_list<std::string_view> pieces) {
  Bytes out;
  for (const auto piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// The length byte that goes before a TXT entry, as a string of one character: entry(67) is the
// byte 0x43. One byte cannot hold a length above 255.
std::string entry(std::size_t length) { return std::string(1, static_cast<char>(length)); }

std::string repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The last literal is split in two because c is a hexadecimal digit: "\x03c=1" would be read as
// the one character 0x3C followed by "=1".
TEST(TXTRecordTest, AllFiveEntriesInOrderEvenForAnEmptyName) {
  EXPECT_EQ(VeltoAdvertiser::txtRecord(deviceID, "", DevicePlatform::macos),
            bytes({"\x03v=2", entry(67), "id=", deviceID, "\x02n=", "\x07p=macos", "\x03" "c=1"}));
}

// An entry holds at most 255 bytes and "n=" takes two, which leaves 253 for the name. Of the 150
// two-byte characters 126 fit (252 bytes), since a 127th would end at byte 254. After 251 z's the
// accented character would end at 254 too, so it is dropped whole, although its bare "e" would
// still fit.
TEST(TXTRecordTest, TheNameEntryHoldsTheNameAsGivenUpTo255Bytes) {
  struct Case {
    const char* what;
    std::string name;
    std::string stored;  // what the "n" entry holds after "n="
  };
  const std::string seventy(70, 'x');
  const std::string acute = "e\xCC\x81";  // "e" and a combining acute: one character of 3 bytes
  const Case cases[] = {
      {"70 characters: not shortened to the instance name's 63", seventy, seventy},
      {"300 bytes: the first 253", std::string(300, 'y'), std::string(253, 'y')},
      {"two-byte characters: whole ones only", repeat("\xC3\xA9", 150), repeat("\xC3\xA9", 126)},
      {"a character of several code points is not split",
       std::string(251, 'z') + acute + "tail", std::string(251, 'z')},
  };
  for (const auto& c : cases) {
    const auto record = VeltoAdvertiser::txtRecord(deviceID, c.name, DevicePlatform::macos);
    EXPECT_EQ(TXTRecord::value(record, "n"), c.stored) << c.what;
    // The entries around it are unchanged.
    EXPECT_EQ(TXTRecord::value(record, "p"), "macos") << c.what;
    EXPECT_EQ(TXTRecord::value(record, "c"), "1") << c.what;
  }
  const auto longest = VeltoAdvertiser::txtRecord(deviceID, std::string(300, 'y'), DevicePlatform::macos);
  // Length bytes included: v takes 1 + 3, id 1 + 67, n 1 + 255, p 1 + 7 and c 1 + 3, which makes
  // 340.
  EXPECT_EQ(longest.size(), 4u + 68u + 256u + 8u + 4u);
}

TEST(TXTRecordTest, ReadingFollowsDNSSDRules) {
  Bytes record;
  TXTRecord::append(record, "ID", "first");
  TXTRecord::append(record, "id", "second");
  // A bare key has to be written by hand: append with an empty value stores an entry that reads
  // back as an empty string, as "empty" shows below.
  record.push_back(4);
  record.insert(record.end(), {'f', 'l', 'a', 'g'});
  TXTRecord::append(record, "empty", "");
  EXPECT_EQ(TXTRecord::value(record, "id"), "first");  // keys ignore case; the first one counts
  EXPECT_EQ(TXTRecord::value(record, "flag"), std::nullopt);  // present, but without a value
  EXPECT_EQ(TXTRecord::value(record, "empty"), "");
  EXPECT_EQ(TXTRecord::value(record, "missing"), std::nullopt);

  Bytes cut{3, 'v', '=', '2', 9, 'n', '='};  // the second entry runs past the end
  // The second length byte promises 9 bytes and only 2 follow. The entry before it still counts.
  EXPECT_EQ(TXTRecord::value(cut, "v"), "2");
  EXPECT_EQ(TXTRecord::value(cut, "n"), std::nullopt);
}

// An instance name is a DNS label, so it ends at 63 bytes. Of 40 two-byte characters 31 stay (62
// bytes), because a 32nd would need 64. An empty name is replaced here, while the record's "n"
// entry keeps it empty.
TEST(TXTRecordTest, InstanceNames) {
  EXPECT_EQ(VeltoAdvertiser::instanceName(""), "Velto");
  EXPECT_EQ(VeltoAdvertiser::instanceName("Anna's laptop"), "Anna's laptop");
  EXPECT_EQ(VeltoAdvertiser::instanceName(std::string(70, 'x')), std::string(63, 'x'));
  EXPECT_EQ(VeltoAdvertiser::instanceName(repeat("\xC3\xA9", 40)), repeat("\xC3\xA9", 31));
}

class AdvertiserTest : public ::testing::Test {
 protected:
  std::optional<InProcessDiscovery::Service> announced(const std::string& name) {
    for (const auto& service : network.services())
      if (service.endpoint.name == name) return service;
    return std::nullopt;
  }

  // Members are destroyed in reverse order, so the advertiser goes before the directory it uses,
  // and the directory before the runtime.
  TestRuntime main;
  InProcessDiscovery network{main.runtime};
  LogCapture log{"discovery"};
  VeltoAdvertiser advertiser{network};
};

TEST_F(AdvertiserTest, RegistersTheDeviceAndLogsIt) {
  advertiser.start("", deviceID, DevicePlatform::macos, 48217);
  EXPECT_FALSE(advertiser.isAdvertising.get());  // the daemon answers in a later turn
  main.runUntilIdle();
  EXPECT_TRUE(advertiser.isAdvertising.get());
  EXPECT_EQ(advertiser.registeredName.get(), "Velto");
  const auto service = announced("Velto");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->txt, VeltoAdvertiser::txtRecord(deviceID, "", DevicePlatform::macos));
  EXPECT_EQ(service->addresses.at(0).port, 48217);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Advertising Velto on port 48217", "Registered Velto"}));
}

TEST_F(AdvertiserTest, ADirectoryThatNothingOutsideSeesIsNotCalledAdvertising) {
  // The directory still accepts the registration and gives it a name, but one log line takes the
  // place of the usual "Advertising" and "Registered" pair.
  network.setReachesNetwork(false);
  advertiser.start("", deviceID, DevicePlatform::macos, 48217);
  main.runUntilIdle();
  EXPECT_EQ(advertiser.registeredName.get(), "Velto");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Not announced on the network: Velto is listed only inside this process"});
}

TEST_F(AdvertiserTest, StartingAgainReplacesTheRegistrationAndStopWithdrawsIt) {
  advertiser.stop();  // idle: nothing happens
  advertiser.start("Desk", deviceID, DevicePlatform::macos, 1000);
  main.runUntilIdle();
  advertiser.start("Desk", deviceID, DevicePlatform::macos, 2000);
  // Starting again turns the flag off at once, and it stays off until the new registration is
  // answered.
  EXPECT_FALSE(advertiser.isAdvertising.get());
  main.runUntilIdle();
  ASSERT_EQ(network.services().size(), 1u);
  // The first registration was gone before the second came, so the name was free again.
  EXPECT_EQ(network.services()[0].endpoint.name, "Desk");
  EXPECT_EQ(network.services()[0].addresses.at(0).port, 2000);
  EXPECT_TRUE(advertiser.isAdvertising.get());

  advertiser.stop();
  main.runUntilIdle();
  EXPECT_TRUE(network.services().empty());
  EXPECT_FALSE(advertiser.isAdvertising.get());
  EXPECT_EQ(advertiser.registeredName.get(), std::nullopt);
}

TEST_F(AdvertiserTest, ATakenNameIsRenamedAsAvahiDoes) {
  VeltoAdvertiser other(network);
  other.start("Desk", std::string(64, 'b'), DevicePlatform::macos, 1000);
  // The other registration has to be complete first, so that it is certain which of the two finds
  // the name taken.
  main.runUntilIdle();
  advertiser.start("Desk", deviceID, DevicePlatform::macos, 2000);
  main.runUntilIdle();
  EXPECT_EQ(advertiser.registeredName.get(), "Desk #2");
  EXPECT_TRUE(log.contains("Registered Desk #2"));
  // The TXT record keeps the name as given.
  EXPECT_EQ(TXTRecord::value(*announced("Desk #2")->txt, "n"), "Desk");
}

TEST_F(AdvertiserTest, WithoutADaemonItSaysSoOnceAndRegistersWhenOneAnswers) {
  network.stopDaemon("Daemon not running");
  advertiser.start("Desk", deviceID, DevicePlatform::macos, 48217);
  main.runUntilIdle();
  advertiser.start("Desk", deviceID, DevicePlatform::macos, 48217);  // a re-advertise meanwhile
  main.runUntilIdle();
  EXPECT_FALSE(advertiser.isAdvertising.get());
  EXPECT_EQ(advertiser.lastError.get(), "Daemon not running");
  // The whole log is compared, so the second start added no line.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"No Avahi daemon answers (Daemon not running): advertising waits until one does"});

  network.startDaemon();
  main.runUntilIdle();
  EXPECT_TRUE(advertiser.isAdvertising.get());
  EXPECT_EQ(advertiser.lastError.get(), std::nullopt);
  EXPECT_TRUE(announced("Desk"));

  // The daemon goes away while advertising, and comes back.
  network.stopDaemon("Daemon not running");
  main.runUntilIdle();
  EXPECT_FALSE(advertiser.isAdvertising.get());
  network.startDaemon();
  main.runUntilIdle();
  EXPECT_TRUE(advertiser.isAdvertising.get());
  const auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), messages.front()), 2);  // once for each outage
  // One line each time a daemon answers, and none for the starts that had to wait.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Advertising Desk on port 48217"), 2);
}

TEST_F(AdvertiserTest, APortThatIsNotATCPPortIsNotAnnounced) {
  // TCP ports end at 65535. Cut down to 16 bits, 70000 would become 4464, so a listed service
  // would point to a wrong port.
  advertiser.start("Desk", deviceID, DevicePlatform::macos, 70000);
  main.runUntilIdle();
  EXPECT_TRUE(network.services().empty());
  EXPECT_FALSE(advertiser.isAdvertising.get());
  EXPECT_TRUE(advertiser.lastError.get());
}

}  // namespace
}  // namespace velto::testing
