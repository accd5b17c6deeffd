/*
 * A base for tests that run the whole sync against a second process. SetUp builds the core, then
 * the sync on top of it, then the server, which calls into the sync through its hooks. A test then
 * calls startPeer and pairWith, and waits for effects with pumpUntil. That wait turns both the
 * runtime's loop and Qt's, so work queued on the runtime stands still whenever a test blocks in
 * some other way. TearDown takes the parts down from the users to what they use.
 */
#pragma once

// Before any Qt header: Qt's "emit" macro would otherwise empty the runtime's Signal::emit.
#include "app/clipboard/CoreClipboardPorts.hpp"
#include "app/clipboard/MacClipboardSync.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "https/EventLoopGroup.hpp"
#include "server/VeltoServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <QCoreApplication>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "ChildProcess.hpp"
#include "LogCapture.hpp"
#include "PlatformFakes.hpp"
#include "ScriptedSecretStore.hpp"
#include "TempFolder.hpp"
#include "kit/Json.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Clipboard.hpp"
#include "runtime/SystemClock.hpp"

namespace velto {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The clipboard sync over a real hub, our receiver on loopback TLS and velto-peer as the
// paired peer, watching the desktop's clipboard that makeClipboard() gives.
class LoopbackSync : public testing::IsolatedHome {
 protected:
  // Called from SetUp once the isolated home is in place; a null result fails the test there.
  virtual std::unique_ptr<Clipboard> makeClipboard() = 0;

  void SetUp() override {
    IsolatedHome::SetUp();
    clipboard = makeClipboard();
    ASSERT_TRUE(clipboard);
    const auto shared = root() / "shared";
    std::filesystem::create_directories(shared);
    // One store for the core, the sync's hooks and the server, whose callback reads the settings
    // anew at each call.
    auto settings = std::make_shared<SettingsStore>(std::make_shared<UserDefaults>(shared / "settings.json"), "Test Laptop");
    core = std::make_unique<VeltoCore>(
        runtime, network,
        VeltoCore::Stores{secrets, std::make_shared<KnownDevicesStore>(shared / "known-devices.json", secrets), settings});
    // setSettings takes a whole value, so the current one is copied and one switch changed. This
    // comes before the sync is made, which therefore starts with syncing on.
    auto on = core->settings().get();
    on.clipboardSync = true;
    core->setSettings(on);
    syncCore = std::make_unique<CoreClipboardSyncCore>(*core);
    sync = std::make_unique<MacClipboardSync>(
        runtime, *syncCore, MacClipboardSync::Desktop{*clipboard, session, idle, secureInput, pasteAccess},
        std::make_shared<PeerRepFetcher>());

    ReceiverHooks hooks;
    hooks.clipboard = sync->hooks(settings);
    server = VeltoServer::create(loop, core->identity(), core->knownStore(), [settings] { return settings->settings(); },
                                 std::move(hooks), root() / "incoming");
    port = server->start(0, "127.0.0.1");
    // No write begun by SetUp is still under way when the test body starts.
    ASSERT_TRUE(pumpUntil([&] { return core->storeWritesDone(); }));
  }
  void TearDown() override {
    // Null when SetUp stopped at a failed assertion, since GoogleTest runs TearDown even then. The
    // server goes first because its hooks lead into the sync.
    if (server) server->stop();
    sync.reset();
    syncCore.reset();
    core.reset();
    clipboard.reset();
    IsolatedHome::TearDown();
  }

  // Runs our event loop and Qt's until `done` holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    // The limit is checked once per turn, after the condition, so a condition that already holds
    // succeeds even with a limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // A stopped io_context returns from the calls below at once without running anything.
      context.restart();
      // Waits at most 5 ms for one handler, then poll() runs what else is ready without waiting.
      // The short wait avoids spinning and still gives Qt's events a regular turn.
      context.run_one_for(5ms);
      context.poll();
      QCoreApplication::processEvents();
    }
    return true;
  }
  void pumpFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    // The condition is the clock itself; the limit means that the time asked for has to stay below
    // 60 s.
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 60s);
  }

  // Runs a coroutine of ours to its end.
  template <class T, class Make>
  std::optional<T> run(Make make) {
    // Shared with the coroutine and not kept on this stack, so a coroutine that outlasts the wait
    // still writes to live memory.
    auto result = std::make_shared<std::optional<T>>();
    auto failed = std::make_shared<std::atomic<bool>>(false);
    Task task = runtime.spawn([make, result, failed]() -> asio::awaitable<void> {
      try {
        auto running = make();
        *result = co_await std::move(running);
      } catch (const std::exception& error) {
        // The exception becomes a test failure, and the flag set after it ends the wait at once
        // instead of after 60 s.
        ADD_FAILURE() << error.what();
        *failed = true;
      }
    });
    EXPECT_TRUE(pumpUntil([&] { return result->has_value() || *failed; }, 60s));
    // Empty when the coroutine threw or the time ran out, so callers check it before use.
    return *result;
  }

  // velto-peer in a home of its own; its identity id and port.
  struct Peer {
    std::unique_ptr<testing::ChildProcess> process;
    // Stays empty, with port 0, when no ready line was read.
    std::string id;
    std::int64_t port = 0;
  };
  // A velto-peer command in the peer's home, away from the desktop.
  std::vector<std::string> peerCommand(const std::vector<std::string>& arguments) {
    const auto home = root() / "peer";
    std::filesystem::create_directories(home);
    // env removes the display and session bus variables and moves the home and XDG folders under
    // the peer's own, so the peer shares neither our clipboard nor our files. The program follows
    // the assignments because env runs the first word that is not one.
    std::vector<std::string> command{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                     "DBUS_SESSION_BUS_ADDRESS", "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                     "XDG_CACHE_HOME=" + (home / ".cache").string(), "XDG_RUNTIME_DIR=", VELTO_PEER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }
  Peer startPeer(const std::vector<std::string>& options) {
    auto command = peerCommand({"serve", "--host", "127.0.0.1", "--port", "0", "--name", "Peer", "--clipboard-sync"});
    command.insert(command.end(), options.begin(), options.end());
    Peer peer;
    peer.process = std::make_unique<testing::ChildProcess>(command);
    // Lines that are not JSON or lack "ready" are skipped. Each line has its own 60 s, so the
    // whole wait can be longer, and our loops do not turn meanwhile.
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
    // Pairing exchanges two tokens: this one we issue to the peer, and the one in its response is
    // what it issued to us. addDevice stores them in that order.
    const std::string myToken = "token-issued-to-peer";
    auto client = std::make_shared<VeltoClient>(core->makeClient());
    // run() copies this lambda, and the shared pointer lets the copies use one client and keep it
    // alive.
    const auto response = run<PairResponse>([client, at, identity, id = peer.id, myToken]() -> asio::awaitable<PairResponse> {
      auto starting = client->pairStart(at, id, identity);
      const auto session = co_await std::move(starting);
      auto confirming = client->pairConfirm(at, id, identity, session, myToken);
      co_return co_await std::move(confirming);
    });
    // A failed assertion leaves only this function, not the test, and then no device is added.
    ASSERT_TRUE(response && response->accepted);
    addDevice(peer.id, "Peer", myToken, response->token, at);
  }
  void addDevice(const std::string& id, const std::string& name, const std::string& issued, const std::string& token,
                 const HostPort& at) {
    KnownDevice device(id, name, DevicePlatform::windows, issued, token, std::nullopt, false, Date::now());
    // Gives the device a known address from the start.
    device.lastHost = at.host;
    device.lastPort = at.port;
    core->addDevice(device);
    ASSERT_TRUE(pumpUntil([&] { return core->storeWritesDone() && core->knownDevice(id).has_value(); }));
  }

  // Declared ahead of what runs on it, so it is destroyed after those members.
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  // Built from the three members above, so it has to stay below them.
  Runtime runtime{context.get_executor(), clock, pool};
  // Keeps the context from running out of work and stopping between handlers.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
  std::shared_ptr<testing::ScriptedSecretStore> secrets = std::make_shared<testing::ScriptedSecretStore>();
  InProcessDiscovery network{runtime};
  std::unique_ptr<Clipboard> clipboard;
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
  testing::LogCapture log{"clipboard"};
};

}  // namespace velto
