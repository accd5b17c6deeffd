#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/LocalPeer.hpp"
#include "client/VeltoClient.hpp"
#include "discovery/Discovery.hpp"
#include "discovery/EndpointResolver.hpp"
#include "discovery/VeltoBrowser.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/HostPort.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/NearbyDevice.hpp"
#include "kit/ReceivePolicy.hpp"
#include "kit/ReceiveSettings.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/FileWatch.hpp"
#include "platform/SecretStore.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SerialWork.hpp"

namespace velto {

// The hub of an executable: this device's identity, the receive settings and the known devices
// (mirrored as observable values), the browser, where to reach a device, and the user's edits
// of known devices. Every screen and model reads it; the composition root (the application,
// the "Send to" helper, velto-peer) makes one and passes it to whatever needs it, and keeps it
// until everything built on it has gone.
//
//   VeltoCore core(runtime, discovery, VeltoCore::Stores::shared());
//   auto sub = core.knownDevices().subscribe([this](const auto& list) { redraw(list); });
//   auto at = co_await core.address(deviceID);
//
// The known-devices file is shared with the other executable: every change here is a read,
// change and write of the file under the lock both take, and a watch of the file brings the
// other executable's changes into `knownDevices` as they happen. Writes to the stores run one
// at a time on the blocking pool, in the order they were made; `knownDevices` follows each one
// a turn of the main executor later.
//
// Concurrency: main executor only.
class VeltoCore {
 public:
  // What the hub is built on.
  struct Stores {
    std::shared_ptr<SecretStore> secrets;  // the identity, and the known devices' tokens
    std::shared_ptr<KnownDevicesStore> knownDevices;
    std::shared_ptr<SettingsStore> settings;

    // This user's stores, which both executables share: the keyring (else the private file
    // store), "known-devices.json" in the shared folder and the shared settings, with this
    // machine's name as the device name until one is stored. The settings and known-devices
    // stores make their folders, so a caller that must write nothing before it has read the
    // identity reads it from `secrets` first and passes that store in.
    static Stores shared(std::shared_ptr<SecretStore> secrets = nullptr);
  };

  // Shown while this process runs with an identity it could not store.
  static constexpr std::string_view unstoredIdentityNotice =
      "This device's identity couldn't be saved; pairings won't last past a restart.";
  // How long `address` waits for the browser to find a device.
  static constexpr std::chrono::seconds lookUpTimeout{3};

  // Loads the identity, or makes and stores one; when the secret store fails, makes one that
  // lives only as long as this process, logs why and keeps `identityNotice`. Throws only when
  // no identity can be made at all. Reads the stores (briefly blocking: call it at start-up).
  VeltoCore(Runtime runtime, Discovery& discovery, Stores stores);
  ~VeltoCore();
  VeltoCore(const VeltoCore&) = delete;
  VeltoCore& operator=(const VeltoCore&) = delete;

  const Runtime& runtime() const { return runtime_; }
  Discovery& discovery() const { return discovery_; }
  const DeviceIdentity& identity() const { return identity_; }
  // `unstoredIdentityNotice` when the identity could not be stored, else none.
  const std::optional<std::string>& identityNotice() const { return identityNotice_; }
  const std::shared_ptr<SettingsStore>& settingsStore() const { return stores_.settings; }
  const std::shared_ptr<KnownDevicesStore>& knownStore() const { return stores_.knownDevices; }
  VeltoBrowser& browser() { return browser_; }
  const VeltoBrowser& browser() const { return browser_; }

  // The hub's copy of the receive settings.
  const Observable<ReceiveSettings>& settings() const { return settings_; }
  // A value different from the current one is kept, told and stored; an equal one does nothing.
  void setSettings(ReceiveSettings settings);

  // The known devices in the store's order, blocked ones included.
  const Observable<std::vector<KnownDevice>>& knownDevices() const { return knownDevices_; }
  // The known devices that are not blocked, oldest first (equal dates keep the store's order).
  // Follow `knownDevices` to hear of changes.
  std::vector<KnownDevice> myDevices() const;
  std::optional<KnownDevice> knownDevice(const std::string& id) const;
  bool isNearby(const std::string& id) const;
  // The browser's devices that are not known devices (blocked ones count as known), in the
  // browser's order. Follow `knownDevices` and `browser().devices` to hear of changes.
  std::vector<NearbyDevice> nearbyUnknown() const;

  // This device as the client presents it: its id, the current device name, the announced
  // platform.
  LocalPeer localPeer() const;
  // A client of this device, for one use.
  VeltoClient makeClient() const { return VeltoClient(runtime_, localPeer(), clientTimeouts_); }
  void setClientTimeouts(ClientTimeouts timeouts) { clientTimeouts_ = timeouts; }

  // Where to reach a device: the device that the browser lists, once browsing has had 3 s to
  // find it (a browse running that long answers at once; one that has just started, or none,
  // is waited for, up to what is left of the 3 s); a found device's first service is resolved
  // (its error is thrown as it is). A device not found is reached at its last host and port;
  // without them, ResolveError noAddress. Records nothing: any device can announce any id, so
  // only a request pinned to the id (`reach`) tells that an address is the device's.
  asio::awaitable<HostPort> address(std::string id);
  // A request to a device at the address it gets.
  using Request = std::function<asio::awaitable<void>(HostPort at)>;
  // Runs `request` where the device is, one place after another until one goes through: each
  // service that the browser lists under the id (as `address` finds the device), resolved, then
  // the device's last host and port, then any service of the id that the browser has listed
  // since (a last address that has gone stale takes a while to fail). A place is recorded as
  // the device's last address once a request there has succeeded. A place is left for the next one when it does not resolve or
  // the request fails before its pinned TLS handshake completed (refused, reset or closed,
  // a failed handshake or pin, a connect or handshake time-out: nothing there proved to be the
  // device); any other failure (the device answered, or the caller was cancelled) is thrown at
  // once. When no place is left the failure at the last place tried is thrown, else the first
  // resolution's error, ResolveError noAddress when there was no place at all.
  asio::awaitable<void> reach(std::string id, Request request);
  // Only a device that the browser finds within `timeout`, resolved; records nothing.
  asio::awaitable<HostPort> liveAddress(std::string id, std::chrono::milliseconds timeout);

  // Device edits; an id without a record changes nothing. A local name of only spaces and
  // tabs clears it; any other is kept as given.
  void rename(const std::string& id, const std::string& localName);
  void setPolicy(const std::string& id, std::optional<KnownPolicy> policy);
  void setSharesClipboard(const std::string& id, bool shares);
  void setBlocked(const std::string& id, bool blocked);
  // Stores (or replaces, whole) a device record.
  void addDevice(KnownDevice device);
  // Forgets the device at once, then tells it in the background (at the address the browser
  // finds, else at its last address) to forget this device; failures of that are dropped.
  void remove(const KnownDevice& device);

  // Re-reads the known devices and the receive settings from the shared stores, after the
  // writes queued before it; a settings value that differs from the hub's copy is taken and
  // stored again. An unreadable file keeps the list.
  asio::awaitable<void> reloadShared();

  // Queues a write of the application's own (a preference) behind the hub's store writes:
  // made off the main executor, in order, and finished before the program ends.
  void queueStoreWrite(std::function<void()> write) { storeWrites_.add(std::move(write)); }

  // Waits until every store write asked for so far has been made (before a program ends).
  asio::awaitable<void> flushStoreWrites();
  bool storeWritesDone() const { return storeWrites_.idle(); }
  // The same where the main executor no longer runs (a program that quits): blocks until
  // every store write asked for so far has been made, for at most `limit`, and logs what
  // reaching it left undone. Returns whether everything was written.
  bool finishStoreWrites(std::chrono::milliseconds limit);
  static constexpr std::chrono::seconds quitWriteLimit{5};

 private:
  void changeDevice(const std::string& id, std::function<void(KnownDevice&)> change);
  void recordAddress(const std::string& id, const HostPort& address);
  asio::awaitable<std::optional<NearbyDevice>> findDevice(const std::string& id);
  std::optional<HostPort> storedAddress(const std::string& id) const;
  static DeviceIdentity loadIdentity(SecretStore& secrets, std::optional<std::string>& notice);

  Runtime runtime_;
  Discovery& discovery_;
  Stores stores_;
  std::optional<std::string> identityNotice_;
  const DeviceIdentity identity_;
  VeltoBrowser browser_;
  EndpointResolver resolver_;
  ClientTimeouts clientTimeouts_;
  Observable<ReceiveSettings> settings_;
  Observable<std::vector<KnownDevice>> knownDevices_;
  SerialWork storeWrites_;
  // The unpair requests that `remove` sends in the background; cancelled when the hub goes.
  std::vector<Task> unpairs_;
  // The store's observer holds this weakly: it may call after the hub has gone.
  std::shared_ptr<VeltoCore*> self_;
  std::string storeObserver_;
  std::unique_ptr<FileWatch> fileWatch_;
};

}  // namespace velto
