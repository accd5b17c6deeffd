#pragma once

// What the clipboard sync needs of the rest of the application, as small interfaces, so that
// tests can put scripted peers, addresses and fetches in their place. CoreClipboardPorts.hpp
// has the real ones, over the hub and the peer client.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/LocalPeer.hpp"
#include "kit/ClipboardItem.hpp"
#include "kit/HostPort.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/ReceiveSettings.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Signal.hpp"

namespace velto {

// The clipboard requests to one peer, each pinned to the device id it expects there. Every
// failure is a VeltoClientError. Used on the main executor.
class ClipboardPeerClient {
 public:
  virtual ~ClipboardPeerClient() = default;
  virtual asio::awaitable<void> push(ClipboardItem item, HostPort to, std::string expectedID, std::string token) = 0;
  virtual asio::awaitable<std::optional<ClipboardItem>> current(HostPort at, std::string expectedID,
                                                                std::string token) = 0;
};

// What the sync reads of the hub. Main executor only.
class ClipboardSyncCore {
 public:
  virtual ~ClipboardSyncCore() = default;
  // This device as peers see it: its id is the origin of the items captured here.
  virtual LocalPeer localPeer() const = 0;
  virtual const Observable<ReceiveSettings>& settings() const = 0;
  // The paired devices that are not blocked, oldest first.
  virtual std::vector<KnownDevice> myDevices() const = 0;
  virtual std::optional<KnownDevice> knownDevice(const std::string& id) const = 0;
  // A device's address (browsed, looked up, else its last one) and a live one only.
  virtual asio::awaitable<HostPort> address(std::string id) = 0;
  // Runs the request at each place the device may be until one goes through (VeltoCore::reach).
  virtual asio::awaitable<void> reach(std::string id, std::function<asio::awaitable<void>(HostPort at)> request) = 0;
  virtual asio::awaitable<HostPort> liveAddress(std::string id, std::chrono::milliseconds timeout) = 0;
  // Tells the ids of the devices that the browser lists, at each change of the list.
  [[nodiscard]] virtual Subscription watchNearby(std::function<void(const std::vector<std::string>& ids)> onChange) = 0;
  virtual std::unique_ptr<ClipboardPeerClient> makeClient() const = 0;
};

// One representation to fetch from a peer when it is pasted.
struct RepRequest {
  LocalPeer me;  // this device as it presents itself
  std::string itemID;
  std::string rep;
  std::int64_t size = 0;
  HostPort at;
  std::string deviceID;
  std::string token;
};

// Fetches representations for pastes. `fetch` blocks its caller (a worker thread, while the
// GUI thread waits for a paste) and must never need the main executor or the GUI thread; it
// returns a new file that the caller owns, or none when the fetch failed or took too long.
class RepFetcher {
 public:
  virtual ~RepFetcher() = default;
  virtual std::optional<std::filesystem::path> fetch(const RepRequest& request) = 0;
};

}  // namespace velto
