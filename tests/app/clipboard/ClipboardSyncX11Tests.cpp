// The clipboard sync end to end: the X clipboard of an Xvfb display with xclip as the other
// program, our receiver and peers over loopback TLS.

// Before any Qt header: Qt's "emit" macro would otherwise empty the runtime's Signal::emit.
#include "app/clipboard/CoreClipboardPorts.hpp"
#include "app/clipboard/MacClipboardSync.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "server/EventLoopGroup.hpp"
#include "server/VeltoServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include <QCoreApplication>
#include <QUrl>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "ChildProcess.hpp"
#include "LogCapture.hpp"
#include "PlatformFakes.hpp"
#include "QtTestRun.hpp"
#include "ScriptedSecretStore.hpp"
#include "TempFolder.hpp"
#include "kit/Json.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/PlatformClipboard.hpp"
#include "runtime/SystemClock.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ClipboardSyncX11 : public testing::IsolatedHome {
 protected:
  void SetUp() override {
    IsolatedHome::SetUp();
    const auto shared = root() / "shared";
    std::filesystem::create_directories(shared);
    auto settings = std::make_shared<SettingsStore>(std::make_shared<UserDefaults>(shared / "settings.json"), "Test Laptop");
    core = std::make_unique<VeltoCore>(
        runtime, network,
        VeltoCore::Stores{secrets, std::make_shared<KnownDevicesStore>(shared / "known-devices.json", secrets), settings});
    auto on = core->settings().get();
    on.clipboardSync = true;
    core->setSettings(on);
    syncCore = std::make_unique<CoreClipboardSyncCore>(*core);
    sync = std::make_unique<MacClipboardSync>(
        runtime, *syncCore, MacClipboardSync::Desktop{clipboard, session, idle, secureInput, pasteAccess},
        std::make_shared<PeerRepFetcher>());

    ReceiverHooks hooks;
    hooks.clipboard = sync->hooks(settings);
    server = VeltoServer::create(loop, core->identity(), core->knownStore(), [settings] { return settings->settings(); },
                                 std::move(hooks), root() / "incoming");
    port = server->start(0, "127.0.0.1");
    ASSERT_TRUE(pumpUntil([&] { return core->storeWritesDone(); }));
  }
  void TearDown() override {
    if (server) server->stop();
    sync.reset();
    syncCore.reset();
    core.reset();
    IsolatedHome::TearDown();
  }

  // Runs our event loop and Qt's until `done` holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      context.restart();
      context.run_one_for(5ms);
      context.poll();
      QCoreApplication::processEvents();
    }
    return true;
  }
  void pumpFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 60s);
  }

  // Runs a coroutine of ours to its end.
  template <class T, class Make>
  std::optional<T> run(Make make) {
    auto result = std::make_shared<std::optional<T>>();
    auto failed = std::make_shared<std::atomic<bool>>(false);
    Task task = runtime.spawn([make, result, failed]() -> asio::awaitable<void> {
      try {
        auto running = make();
        *result = co_await std::move(running);
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        *failed = true;
      }
    });
    EXPECT_TRUE(pumpUntil([&] { return result->has_value() || *failed; }, 60s));
    return *result;
  }

  // velto-peer in a home of its own; its identity id and port.
  struct Peer {
    std::unique_ptr<testing::ChildProcess> process;
    std::string id;
    std::int64_t port = 0;
  };
  Peer startPeer(const std::vector<std::string>& options) {
    const auto home = root() / "peer";
    std::filesystem::create_directories(home);
    std::vector<std::string> command{"/usr/bin/env", "-u", "DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS",
                                     "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                     "XDG_CACHE_HOME=" + (home / ".cache").string(), "XDG_RUNTIME_DIR=", VELTO_PEER,
                                     "serve", "--host", "127.0.0.1", "--port", "0", "--name", "Peer", "--clipboard-sync"};
    command.insert(command.end(), options.begin(), options.end());
    Peer peer;
    peer.process = std::make_unique<testing::ChildProcess>(command);
    for (auto line = peer.process->readLine(60s); line; line = peer.process->readLine(60s)) {
      const auto json = json::parse(*line);
      if (json && json->contains("ready")) {
        peer.id = (*json)["id"].get<std::string>();
        peer.port = (*json)["port"].get<std::int64_t>();
        break;
      }
    }
    EXPECT_FALSE(peer.id.empty()) << "velto-peer did not start";
    return peer;
  }
  // Pairs with the peer as a user would, and records it as a known device.
  void pairWith(const Peer& peer) {
    const HostPort at{"127.0.0.1", peer.port};
    const auto identity = core->identity();
    const std::string myToken = "token-issued-to-peer";
    auto client = std::make_shared<VeltoClient>(core->makeClient());
    const auto response = run<PairResponse>([client, at, identity, id = peer.id, myToken]() -> asio::awaitable<PairResponse> {
      auto starting = client->pairStart(at, id, identity);
      const auto session = co_await std::move(starting);
      auto confirming = client->pairConfirm(at, id, identity, session, myToken);
      co_return co_await std::move(confirming);
    });
    ASSERT_TRUE(response && response->accepted);
    addDevice(peer.id, "Peer", myToken, response->token, at);
  }
  void addDevice(const std::string& id, const std::string& name, const std::string& issued, const std::string& token,
                 const HostPort& at) {
    KnownDevice device(id, name, DevicePlatform::windows, issued, token, std::nullopt, false, Date::now());
    device.lastHost = at.host;
    device.lastPort = at.port;
    core->addDevice(device);
    ASSERT_TRUE(pumpUntil([&] { return core->storeWritesDone() && core->knownDevice(id).has_value(); }));
  }

  std::unique_ptr<testing::ChildProcess> copyWithXclip(const std::string& target, const std::string& content) {
    const auto file = root() / ("copy-" + std::to_string(++copies));
    std::ofstream(file, std::ios::binary) << content;
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
        /*quiet=*/true);
  }
  std::string paste(const std::string& target) {
    return testing::runServingEvents({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
  }

  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  Runtime runtime{context.get_executor(), clock, pool};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
  std::shared_ptr<testing::ScriptedSecretStore> secrets = std::make_shared<testing::ScriptedSecretStore>();
  InProcessDiscovery network{runtime};
  PlatformClipboard clipboard;
  testing::FakeSessionState session;
  testing::FakeIdleSource idle;
  NoSecureInputProbe secureInput;
  UnrestrictedPasteAccess pasteAccess;
  std::unique_ptr<VeltoCore> core;
  std::unique_ptr<CoreClipboardSyncCore> syncCore;
  std::unique_ptr<MacClipboardSync> sync;
  EventLoopGroup loop{1};
  std::shared_ptr<VeltoServer> server;
  std::int64_t port = 0;
  int copies = 0;
  testing::LogCapture log{"clipboard"};
};

TEST_F(ClipboardSyncX11, ACopyInAnotherProgramReachesThePeer) {
  auto peer = startPeer({"--clipboard"});
  pairWith(peer);
  sync->start();
  auto owner = copyWithXclip("UTF8_STRING", "copied in xclip");
  EXPECT_TRUE(pumpUntil([&] { return log.contains("sent to Peer"); }, 60s)) << "pushed and applied by the peer";
  ASSERT_TRUE(sync->mine());
  EXPECT_EQ(sync->mine()->reps.front().text, "copied in xclip");
}

TEST_F(ClipboardSyncX11, APulledFileIsPastedAsAFileListAndItsCacheGoesWithIt) {
  const auto offered = root() / "offered report.txt";
  std::ofstream(offered, std::ios::binary) << "the peer's file\n";
  auto peer = startPeer({"--clipboard-file", offered.string()});
  pairWith(peer);
  sync->start();  // watching starts with a pull
  ASSERT_TRUE(pumpUntil([&] { return clipboard.holdsOwnWrite(); }, 60s));

  const auto list = paste("x-special/gnome-copied-files");
  ASSERT_TRUE(list.starts_with("copy\nfile://")) << list;
  const auto uris = paste("text/uri-list");
  const auto file = QUrl::fromEncoded(QByteArray::fromStdString(uris).trimmed()).toLocalFile().toStdString();
  EXPECT_EQ(readFile(file), "the peer's file\n");
  EXPECT_EQ(std::filesystem::path(file).filename(), "offered report.txt");
  EXPECT_TRUE(file.starts_with(sync->cacheFolder().string() + "/"));

  auto owner = copyWithXclip("UTF8_STRING", "something else");
  EXPECT_TRUE(pumpUntil([&] { return std::filesystem::is_empty(sync->cacheFolder()); }, 30s));
}

TEST_F(ClipboardSyncX11, ALazyImageIsFetchedOnceForTwoPastes) {
  // A peer in this process that pushes an image it serves on demand.
  const auto peerIdentity = DeviceIdentity::generate(Date::now());
  auto peerKnown = std::make_shared<KnownDevicesStore>();
  peerKnown->upsert(KnownDevice(core->identity().id, "Test Laptop", DevicePlatform::macos, "issued-by-peer",
                                "issued-by-us", std::nullopt, false, Date::now()));
  std::string image(3'000'000, '\0');
  std::mt19937 random(7);
  for (auto& byte : image) byte = static_cast<char>(random());
  const ClipboardItem item(Ascii::lowercase(VeltoCrypto::randomUUID()), peerIdentity.id,
                           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
                           {ClipRep::makeLazyImage("image/png", static_cast<std::int64_t>(image.size()), "i0")});
  auto fetches = std::make_shared<std::atomic<int>>(0);
  ClipboardHooks peerClipboard;
  peerClipboard.isSharing = [](const KnownDevice&) { return true; };
  peerClipboard.lazyRep = [item, image, fetches](std::string itemID, std::string rep, KnownDevice,
                                                  Reply<std::optional<LazyRepSource>> reply) {
    ++*fetches;
    if (itemID != item.id || rep != "i0") return reply(std::nullopt);
    reply(LazyRepSource::data(Bytes(image.begin(), image.end())));
  };
  ReceiverHooks peerHooks;
  peerHooks.clipboard = peerClipboard;
  EventLoopGroup peerLoop{1};
  auto peerServer = VeltoServer::create(peerLoop, peerIdentity, peerKnown,
                                        [] { return ReceiveSettings::defaults("Lazy Peer"); }, std::move(peerHooks),
                                        root() / "peer-incoming");
  const HostPort peerAt{"127.0.0.1", peerServer->start(0, "127.0.0.1")};
  addDevice(peerIdentity.id, "Lazy Peer", "issued-by-us", "issued-by-peer", peerAt);
  sync->start();

  auto pusher = std::make_shared<VeltoClient>(runtime, LocalPeer{peerIdentity.id, "Lazy Peer"});
  const HostPort ourAddress{"127.0.0.1", port};
  const auto ourID = core->identity().id;
  const auto pushed = run<bool>([pusher, item, ourAddress, ourID]() -> asio::awaitable<bool> {
    auto pushing = pusher->pushClipboard(item, ourAddress, ourID, "issued-by-us");
    co_await std::move(pushing);
    co_return true;
  });
  ASSERT_TRUE(pushed.value_or(false));
  ASSERT_TRUE(pumpUntil([&] { return clipboard.holdsOwnWrite(); }));
  EXPECT_EQ(sync->lastReceived().get()->deviceName, "Lazy Peer");
  EXPECT_EQ(*fetches, 0);

  EXPECT_TRUE(paste("image/png") == image) << "pasted byte for byte";
  EXPECT_TRUE(paste("image/png") == image);
  EXPECT_EQ(*fetches, 1);
  peerServer->stop();
}

}  // namespace
}  // namespace velto
