#pragma once

// Scripted stand-ins for what the clipboard sync reaches beyond the desktop: the hub's
// devices and addresses, the peers' answers and the fetches behind pastes.

#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/clipboard/ClipboardSyncPorts.hpp"
#include "client/VeltoClientError.hpp"
#include "runtime/Promise.hpp"
#include "runtime/Signal.hpp"

namespace velto::testing {

// The peers' side: what each device answers to a push and a read, and what was asked.
struct FakePeers {
  struct Push {
    std::string deviceID;
    HostPort at;
    ClipboardItem item;
  };
  // Errors to throw, per device id, one per request, in order; none left: success.
  std::map<std::string, std::vector<VeltoClientError>> pushErrors;
  std::map<std::string, std::vector<VeltoClientError>> readErrors;
  std::map<std::string, std::optional<ClipboardItem>> currentItems;
  std::vector<Push> pushes;
  std::vector<std::pair<std::string, HostPort>> reads;

  static std::optional<VeltoClientError> next(std::map<std::string, std::vector<VeltoClientError>>& errors,
                                              const std::string& id) {
    auto& queue = errors[id];
    if (queue.empty()) return std::nullopt;
    auto error = queue.front();
    queue.erase(queue.begin());
    return error;
  }
};

class FakePeerClient final : public ClipboardPeerClient {
 public:
  explicit FakePeerClient(FakePeers& peers) : peers_(peers) {}
  asio::awaitable<void> push(ClipboardItem item, HostPort to, std::string expectedID, std::string) override {
    peers_.pushes.push_back({expectedID, to, item});
    if (auto error = FakePeers::next(peers_.pushErrors, expectedID)) throw *error;
    co_return;
  }
  asio::awaitable<std::optional<ClipboardItem>> current(HostPort at, std::string expectedID, std::string) override {
    peers_.reads.emplace_back(expectedID, at);
    if (auto error = FakePeers::next(peers_.readErrors, expectedID)) throw *error;
    co_return peers_.currentItems[expectedID];
  }

 private:
  FakePeers& peers_;
};

// The hub: settings, devices and where they are. A device without an address fails its
// look-up; one with a held look-up waits until the test settles its promise.
class FakeSyncCore final : public ClipboardSyncCore {
 public:
  FakeSyncCore() {
    auto on = ReceiveSettings::defaults("Test Laptop");
    on.clipboardSync = true;
    settingsValue.set(on);
  }

  LocalPeer localPeer() const override { return LocalPeer{std::string(64, 'a'), "Test Laptop"}; }
  const Observable<ReceiveSettings>& settings() const override { return settingsValue; }
  std::vector<KnownDevice> myDevices() const override { return {devices.begin(), devices.end()}; }
  std::optional<KnownDevice> knownDevice(const std::string& id) const override {
    for (const auto& device : devices)
      if (device.id == id) return device;
    return std::nullopt;
  }
  asio::awaitable<HostPort> address(std::string id) override {
    lookUps.push_back(id);
    if (auto held = heldLookUps.find(id); held != heldLookUps.end()) {
      auto waiting = held->second.wait();
      co_return co_await std::move(waiting);
    }
    auto found = addresses.find(id);
    if (found == addresses.end()) throw std::runtime_error("not reachable");
    co_return found->second;
  }
  asio::awaitable<void> reach(std::string id, std::function<asio::awaitable<void>(HostPort)> request) override {
    auto finding = address(std::move(id));
    const auto at = co_await std::move(finding);
    auto running = request(at);
    co_await std::move(running);
  }
  asio::awaitable<HostPort> liveAddress(std::string id, std::chrono::milliseconds timeout) override {
    liveLookUps.emplace_back(id, timeout);
    auto found = addresses.find(id);
    if (found == addresses.end()) throw std::runtime_error("not found nearby");
    co_return found->second;
  }
  Subscription watchNearby(std::function<void(const std::vector<std::string>&)> onChange) override {
    return nearby.subscribe(std::move(onChange));
  }
  std::unique_ptr<ClipboardPeerClient> makeClient() const override { return std::make_unique<FakePeerClient>(peers); }

  void update(const std::function<void(ReceiveSettings&)>& change) { settingsValue.update(change); }
  void showNearby(const std::vector<std::string>& ids) { nearby.emit(ids); }
  // A paired device (not an iPhone unless told) at 10.0.0.N.
  KnownDevice& addDevice(const std::string& name, DevicePlatform platform = DevicePlatform::android) {
    const auto n = devices.size() + 1;
    KnownDevice device(std::string(63, 'b') + std::to_string(n % 10), name, platform, "issued", "token-" + name,
                       std::nullopt, false, Date{static_cast<double>(n)});
    addresses[device.id] = HostPort{"10.0.0." + std::to_string(n), 48217};
    devices.push_back(device);
    return devices.back();
  }

  Observable<ReceiveSettings> settingsValue;
  std::deque<KnownDevice> devices;  // references stay valid as devices are added
  std::map<std::string, HostPort> addresses;
  std::map<std::string, Promise<HostPort>> heldLookUps;
  std::vector<std::string> lookUps;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> liveLookUps;
  Signal<std::vector<std::string>> nearby;
  mutable FakePeers peers;
};

// Serves each representation from bytes the test gives, into files of a folder; counts fetches.
class FakeRepFetcher final : public RepFetcher {
 public:
  explicit FakeRepFetcher(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::filesystem::path> fetch(const RepRequest& request) override {
    std::lock_guard guard(lock_);
    ++fetches_;
    requests_.push_back(request);
    auto found = content_.find(request.rep);
    if (found == content_.end()) return std::nullopt;
    const auto file = folder_ / ("fetched-" + std::to_string(fetches_));
    std::ofstream(file, std::ios::binary) << found->second;
    return file;
  }
  void serve(const std::string& rep, std::string bytes) {
    std::lock_guard guard(lock_);
    content_[rep] = std::move(bytes);
  }
  int fetches() const {
    std::lock_guard guard(lock_);
    return fetches_;
  }
  std::vector<RepRequest> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  std::filesystem::path folder_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> content_;
  int fetches_ = 0;
  std::vector<RepRequest> requests_;
};

}  // namespace velto::testing
