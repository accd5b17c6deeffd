/*
 * Runs discovery against real Avahi daemons over D-Bus, and once with no system bus at all. The
 * AvahiHostsTest cases need root: AvahiHosts supplies two hosts, a and b, and the velto-peer
 * processes started on them print JSON lines that the tests read and compare. Two of these tests
 * work through child processes alone; the third connects this process to host b's bus, then stops
 * and restarts b's daemon. SystemBus changes an environment variable of the whole process, so it
 * has to be made before the AvahiDiscovery that should use it and has to outlive it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <dbus/dbus.h>

#include "AvahiHosts.hpp"
#include "LogCapture.hpp"
#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "discovery/AvahiDiscovery.hpp"
#include "discovery/EndpointResolver.hpp"
#include "discovery/VeltoAdvertiser.hpp"
#include "discovery/VeltoBrowser.hpp"
#include "kit/Json.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// The id of this process. Browsers here take it as their own and advertisers here announce it, so
// a browser does not list the service that its own test registers.
const std::string browsingID(64, 'e');

// Points this process's Avahi clients at a system bus while it lives. libdbus reads the bus's
// address once per process: it forgets it here, which is safe while no connection is open (each
// test makes and ends its own).
class SystemBus {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the variable changes.
  explicit SystemBus(const std::string& address) {
    dbus_shutdown();
    if (const char* current = std::getenv(name)) saved_ = current;
    ::setenv(name, address.c_str(), 1);
  }
  // A variable that was not set before is removed again, which is not the same as setting it to an
  // empty text.
  ~SystemBus() {
    if (saved_) ::setenv(name, saved_->c_str(), 1);
    else ::unsetenv(name);
  }
  // A copy would restore the variable a second time, possibly while another SystemBus is in force.
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

 private:
  static constexpr const char* name = "DBUS_SYSTEM_BUS_ADDRESS";
  std::optional<std::string> saved_;
};

// Counts lines that match in full, not lines that contain the text.
std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// No system bus at all: every operation says so, and nothing is sent anywhere.
TEST(AvahiDiscoveryTest, WithoutASystemBusEverythingWaitsAndSaysSoOnce) {
  TempFolder folder;
  // Nothing creates "no-bus" in the new folder, so connecting to this address fails. Declared
  // before the discovery, the bus setting is restored only after the discovery is gone.
  SystemBus bus("unix:path=" + (folder.path() / "no-bus").string());
  LogCapture log("discovery");
  TestRuntime main;
  AvahiDiscovery discovery(main.runtime);
  VeltoBrowser browser(main.runtime, discovery, browsingID);
  VeltoAdvertiser advertiser(discovery);
  EndpointResolver resolver(main.runtime, discovery);

  browser.hold();
  advertiser.start("Desk", browsingID, DevicePlatform::macos, 48217);
  ASSERT_TRUE(main.runUntil([&] { return browser.lastError.get() && advertiser.lastError.get(); }));
  EXPECT_EQ(browser.lastError.get(), "Daemon not running");
  // Without a daemon the browser still counts as browsing, because it is held and waits for one;
  // the advertiser counts as advertising only once it is registered.
  EXPECT_TRUE(browser.isBrowsing.get());
  EXPECT_FALSE(advertiser.isAdvertising.get());

  // The coroutine writes to this variable by reference, so the test waits for the task to finish
  // before it reads the error. The exception is caught inside the coroutine, which lets its kind
  // be checked afterwards.
  std::optional<ResolveError> error;
  const auto resolve = main.runtime.spawn([&]() -> asio::awaitable<void> {
    try {
      auto resolving = resolver.resolve(ServiceEndpoint{"Peer", "_velto._tcp", "local", 1, ServiceEndpoint::Protocol::ipv4});
      co_await std::move(resolving);
    } catch (const ResolveError& thrown) {
      error = thrown;
    }
  });
  ASSERT_TRUE(main.runUntil([&] { return resolve.isFinished(); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ResolveError::Kind::failed);

  // It tries again every few seconds, without saying so again.
  main.advance(11s);
  // The condition never holds, so the loop runs for the whole limit. That gives further attempts
  // time to fail, and to log if they wrongly did so.
  main.runUntil([] { return false; }, 1s);
  const auto lines = log.messages();
  EXPECT_EQ(count(lines, "Browsing waits: Daemon not running"), 1u);
  EXPECT_EQ(count(lines, "No Avahi daemon answers (Daemon not running): advertising waits until one does"), 1u);
  // The two lines counted above are the whole log: neither the repeated attempts nor the failed
  // resolve added one.
  EXPECT_EQ(lines.size(), 2u);
  browser.release(0s);
}

class AvahiHostsTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, so without root no hosts are made and the test body does not
  // run. This is why the hosts are made here and not in a constructor.
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: it makes network namespaces, each with its own system bus and Avahi daemon "
                      "(CI runs the tests as root)";
    hosts = std::make_unique<AvahiHosts>();
  }

  // Null when the test is skipped. Each test has its own fixture object and so its own pair of
  // hosts.
  std::unique_ptr<AvahiHosts> hosts;
};

// `velto-peer serve` and `velto-peer advertise` on one host.
struct Peer {
  std::unique_ptr<ChildProcess> serve;
  std::unique_ptr<ChildProcess> advertise;
  std::string id;
  std::int64_t port = 0;
};

// A line that did not come and a line that is not JSON both give a null value. It contains no key
// and equals no expected object, so the check that follows fails instead of throwing.
Json parsed(const std::optional<std::string>& line) {
  return line ? json::parse(*line).value_or(Json()) : Json();
}

// The order is fixed: advertise needs the port that serve reports in its first line, and the name
// that serve stored. The function returns without waiting for the registration, so a caller that
// needs it must read the first line of advertise.
Peer startPeer(AvahiHosts& hosts, AvahiHosts::Host& host, const std::string& name) {
  Peer peer;
  peer.serve = hosts.run(host, {VELTO_PEER, "serve", "--port", "48217", "--name", name});
  const auto ready = parsed(peer.serve->line(60s));
  if (!ready.contains("port")) throw std::runtime_error("velto-peer serve did not start on " + host.netns);
  peer.port = ready["port"].get<std::int64_t>();
  peer.id = ready["id"].get<std::string>();
  // The device name comes from the settings that serve stored.
  peer.advertise = hosts.run(host, {VELTO_PEER, "advertise", "--port", std::to_string(peer.port)});
  return peer;
}

TEST_F(AvahiHostsTest, TwoPeersListEachOtherWithAReachableAddress) {
  auto alpha = startPeer(*hosts, hosts->a(), "Alpha");
  auto beta = startPeer(*hosts, hosts->b(), "Beta");
  // Reading this line also waits for the registration. Both peers have to be registered before the
  // browsing starts, since it lasts only 6 seconds.
  EXPECT_EQ(parsed(alpha.advertise->line(60s)),
            Json({{"advertising", true}, {"name", "Alpha"}, {"port", alpha.port}, {"id", alpha.id}}));
  EXPECT_EQ(parsed(beta.advertise->line(60s)),
            Json({{"advertising", true}, {"name", "Beta"}, {"port", beta.port}, {"id", beta.id}}));

  auto browseA = hosts->run(hosts->a(), {VELTO_PEER, "browse", "--seconds", "6"});
  auto browseB = hosts->run(hosts->b(), {VELTO_PEER, "browse", "--seconds", "6"});
  const auto linesA = browseA->remainingLines(60s);
  const auto linesB = browseB->remainingLines(60s);
  EXPECT_EQ(browseA->wait(), 0);
  EXPECT_EQ(browseB->wait(), 0);
  ASSERT_FALSE(linesA.empty());
  ASSERT_FALSE(linesB.empty());
  // A browse prints its list while it is still empty, and again later with what it found. That is
  // why the peers are looked for in the last line.
  EXPECT_EQ(linesA.front(), R"({"nearby":[]})");
  // Each lists the other, not itself, under its name and platform, at its IPv4 address.
  const auto entry = [](const Peer& peer, const std::string& name, const std::string& host) {
    return Json{{"id", peer.id}, {"name", name}, {"platform", "macos"}, {"host", host}, {"port", peer.port}};
  };
  EXPECT_EQ(parsed(linesA.back()), Json({{"nearby", Json::array({entry(beta, "Beta", hosts->b().address)})}}));
  EXPECT_EQ(parsed(linesB.back()), Json({{"nearby", Json::array({entry(alpha, "Alpha", hosts->a().address)})}}));

  // The resolved address reaches the other's receiver.
  const auto info = [&](AvahiHosts::Host& from, const std::string& host, std::int64_t port) {
    // The request starts on the other host, so an answer shows that the address works across the
    // link and not just locally. The option -k accepts a certificate that curl cannot verify. With
    // no answer the result is null, and its "id" then differs from the expected one.
    auto curl = hosts->run(from, {"curl", "-sk", "--max-time", "20", "https://" + host + ":" + std::to_string(port) + "/v1/info"});
    const auto lines = curl->remainingLines(60s);
    curl->wait();
    return lines.empty() ? Json() : parsed(lines.front());
  };
  EXPECT_EQ(info(hosts->a(), hosts->b().address, beta.port)["id"], beta.id);
  EXPECT_EQ(info(hosts->b(), hosts->a().address, alpha.port)["id"], alpha.id);

  // A send over the address found arrives.
  const auto to = hosts->b().address + ":" + std::to_string(beta.port);
  auto send = hosts->run(hosts->a(), {VELTO_PEER, "send", "--to", to, "--id", beta.id, "--text", "hi over the veth"});
  const auto sent = send->remainingLines(60s);
  EXPECT_EQ(send->wait(), 0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), R"({"sent":true})");
  bool textArrived = false;
  // The receiver may print other events before the text, so up to 20 lines are read, each with its
  // own limit of 60 seconds. The test for an object comes first because value() throws on any
  // other kind of JSON.
  for (int line = 0; line < 20 && !textArrived; ++line) {
    const auto event = parsed(beta.serve->line(60s));
    textArrived = event.is_object() && event.value("event", "") == "textReceived" && event.value("text", "") == "hi over the veth";
  }
  EXPECT_TRUE(textArrived);

  EXPECT_EQ(alpha.advertise->stop(), 0);
  EXPECT_EQ(beta.advertise->stop(), 0);
  EXPECT_EQ(alpha.serve->stop(), 0);
  EXPECT_EQ(beta.serve->stop(), 0);
}

TEST_F(AvahiHostsTest, ServeAdvertisesItselfWhenAsked) {
  // With port 0 the system picks a free port. The real one is read from the ready line, and the
  // browse on host b has to show that one and not 0.
  auto serve = hosts->run(hosts->a(), {VELTO_PEER, "serve", "--port", "0", "--name", "Gamma", "--advertise"});
  const auto ready = parsed(serve->line(60s));
  ASSERT_TRUE(ready.contains("port"));
  const auto port = ready["port"].get<std::int64_t>();
  auto browse = hosts->run(hosts->b(), {VELTO_PEER, "browse", "--seconds", "6"});
  const auto lines = browse->remainingLines(60s);
  EXPECT_EQ(browse->wait(), 0);
  ASSERT_FALSE(lines.empty());
  const Json gamma{{"id", ready["id"]}, {"name", "Gamma"}, {"platform", "macos"}, {"host", hosts->a().address}, {"port", port}};
  EXPECT_EQ(parsed(lines.back()), Json({{"nearby", Json::array({gamma})}}));
  EXPECT_EQ(serve->stop(), 0);
}

// This process talks to host b's daemon over b's bus, while a peer advertises on host a.
TEST_F(AvahiHostsTest, FollowsTheDaemonAwayAndBack) {
  auto advertise = hosts->run(hosts->a(), {VELTO_PEER, "advertise", "--port", "4242", "--name", "Alpha"});
  const auto registered = parsed(advertise->line(60s));
  ASSERT_TRUE(registered.contains("id")) << registered.dump();
  const auto alphaID = registered["id"].get<std::string>();

  // Made before the discovery, so that its connections go to b's bus, and destroyed after it, when
  // they are closed.
  SystemBus bus(hosts->b().busAddress());
  LogCapture log("discovery");
  TestRuntime main;
  AvahiDiscovery discovery(main.runtime);
  VeltoBrowser browser(main.runtime, discovery, browsingID);
  VeltoAdvertiser advertiser(discovery);
  // Holds the latest results before any filtering by VeltoBrowser, which is what allows the TXT
  // bytes to be compared. It is declared before the browse whose callback writes to it.
  std::vector<BrowseResult> raw;
  const auto rawBrowse = discovery.browse("_velto._tcp", "local.", [](BrowseState, const std::string&) {},
                                          [&](const std::vector<BrowseResult>& results) { raw = results; });

  // What a failed wait below had reached.
  const auto state = [&] {
    return "devices=" + std::to_string(browser.devices.get().size()) +
           " lastError=" + browser.lastError.get().value_or("none") +
           " advertising=" + std::to_string(advertiser.isAdvertising.get()) +
           " registered=" + advertiser.registeredName.get().value_or("none") +
           " advertiserError=" + advertiser.lastError.get().value_or("none");
  };
  browser.hold();
  ASSERT_TRUE(main.runUntil([&] { return browser.device(alphaID).has_value(); })) << state();
  const auto alpha = *browser.device(alphaID);
  EXPECT_EQ(alpha.name, "Alpha");
  EXPECT_EQ(alpha.platform, DevicePlatform::macos);
  EXPECT_EQ(alpha.endpoint.name, "Alpha");
  EXPECT_EQ(alpha.endpoint.type, "_velto._tcp");
  EXPECT_EQ(alpha.endpoint.domain, "local");
  // The system numbers its network interfaces from 1, so a value above 0 names a real one.
  EXPECT_GT(alpha.endpoint.interfaceIndex, 0);
  // The TXT record arrives as the advertiser wrote it, byte for byte.
  const auto expected = VeltoAdvertiser::txtRecord(alphaID, "Alpha", DevicePlatform::macos);
  ASSERT_TRUE(main.runUntil([&] {
    return std::any_of(raw.begin(), raw.end(), [&](const BrowseResult& result) { return result.txt == expected; });
  })) << raw.size() << " results";

  // A name this host's daemon already holds: Avahi's convention renames it. (A name held only by
  // the other host would be found in probing, which a loaded machine can let pass.)
  auto beta = hosts->run(hosts->b(), {VELTO_PEER, "advertise", "--port", "4444", "--name", "Beta"});
  // Waits until b's daemon holds the name. Otherwise the advertiser below could come first and
  // keep the plain "Beta".
  ASSERT_TRUE(parsed(beta->line(60s)).contains("advertising"));
  advertiser.start("Beta", browsingID, DevicePlatform::macos, 4343);
  ASSERT_TRUE(main.runUntil([&] { return advertiser.registeredName.get().has_value(); })) << state();
  EXPECT_EQ(advertiser.registeredName.get(), "Beta #2");
  EXPECT_TRUE(advertiser.isAdvertising.get());

  hosts->stopAvahi(hosts->b());
  // The browser and the advertiser learn of the loss separately, so the wait asks for all three
  // signs at once before the values are checked.
  ASSERT_TRUE(main.runUntil([&] {
    return browser.lastError.get() && browser.devices.get().empty() && !advertiser.isAdvertising.get();
  })) << state();
  EXPECT_EQ(browser.lastError.get(), "Daemon not running");
  EXPECT_EQ(advertiser.lastError.get(), "Daemon not running");
  EXPECT_TRUE(browser.isBrowsing.get());

  hosts->startAvahi(hosts->b());
  ASSERT_TRUE(main.runUntil([&] {
    return browser.device(alphaID) && !browser.lastError.get() && advertiser.registeredName.get().has_value();
  })) << state();
  EXPECT_EQ(advertiser.registeredName.get(), "Beta #2");
  const auto lines = log.messages();
  EXPECT_EQ(count(lines, "Browsing waits: Daemon not running"), 1u);
  EXPECT_EQ(count(lines, "No Avahi daemon answers (Daemon not running): advertising waits until one does"), 1u);
  // One registration before the daemon stopped and one after it came back, which shows that the
  // service was registered anew.
  EXPECT_EQ(count(lines, "Registered Beta #2"), 2u);
  browser.release(0s);
  EXPECT_EQ(advertise->stop(), 0);
  EXPECT_EQ(beta->stop(), 0);
}

}  // namespace
}  // namespace velto::testing
