#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "app/clipboard/ClipboardSyncPorts.hpp"
#include "core/VeltoCore.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"

namespace velto {

// The sync's view of the hub. The hub must outlive it.
class CoreClipboardSyncCore final : public ClipboardSyncCore {
 public:
  explicit CoreClipboardSyncCore(VeltoCore& core) : core_(core) {}

  LocalPeer localPeer() const override { return core_.localPeer(); }
  const Observable<ReceiveSettings>& settings() const override { return core_.settings(); }
  std::vector<KnownDevice> myDevices() const override { return core_.myDevices(); }
  std::optional<KnownDevice> knownDevice(const std::string& id) const override { return core_.knownDevice(id); }
  asio::awaitable<HostPort> address(std::string id) override;
  asio::awaitable<void> reach(std::string id, std::function<asio::awaitable<void>(HostPort at)> request) override;
  asio::awaitable<HostPort> liveAddress(std::string id, std::chrono::milliseconds timeout) override;
  Subscription watchNearby(std::function<void(const std::vector<std::string>& ids)> onChange) override;
  std::unique_ptr<ClipboardPeerClient> makeClient() const override;

 private:
  VeltoCore& core_;
};

// The peer client's clipboard requests.
class VeltoClipboardClient final : public ClipboardPeerClient {
 public:
  explicit VeltoClipboardClient(VeltoClient client) : client_(std::move(client)) {}
  asio::awaitable<void> push(ClipboardItem item, HostPort to, std::string expectedID, std::string token) override;
  asio::awaitable<std::optional<ClipboardItem>> current(HostPort at, std::string expectedID,
                                                        std::string token) override;

 private:
  VeltoClient client_;
};

// Fetches on an event loop of its own, on a thread of its own (started by the first fetch), so
// that a paste that blocks the GUI thread never waits for the GUI thread. Each fetch has a whole
// deadline (not only a limit between two pieces): a peer that trickles bytes cannot hold a paste
// longer than that.
class PeerRepFetcher final : public RepFetcher {
 public:
  static constexpr std::chrono::seconds deadline{15};

  // `clock` times the deadline (the application's, so that the process keeps one clock thread;
  // a clock of the fetcher's own when none); it must outlive the fetcher.
  explicit PeerRepFetcher(Clock* clock = nullptr, ClientTimeouts timeouts = {});
  ~PeerRepFetcher() override;
  PeerRepFetcher(const PeerRepFetcher&) = delete;
  PeerRepFetcher& operator=(const PeerRepFetcher&) = delete;

  std::optional<std::filesystem::path> fetch(const RepRequest& request) override;

 private:
  asio::io_context context_;
  std::unique_ptr<SystemClock> ownClock_;
  BlockingPool pool_{8};
  Runtime runtime_;
  ClientTimeouts timeouts_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::once_flag started_;
  std::thread thread_;
};

}  // namespace velto
