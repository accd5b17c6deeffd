#include "core/VeltoCore.hpp"

#include <algorithm>
#include <unordered_set>

#include <asio/post.hpp>
#include <spdlog/logger.h>

#include "client/VeltoClientError.hpp"
#include "kit/Date.hpp"
#include "platform/HostName.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Logging.hpp"
#include "platform/UserDefaults.hpp"

namespace velto {
namespace {

spdlog::logger& log() { return Logging::category("store"); }

// Whether a request failed before anything reached a device that holds the id: another place
// may be the device.
bool reachedNobody(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const VeltoClientError& error) {
    return error.kind() == VeltoClientError::pinMismatch || error.isUnreachable();
  } catch (const ResolveError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool onlySpacesAndTabs(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

VeltoCore::Stores VeltoCore::Stores::shared(std::shared_ptr<SecretStore> secrets) {
  if (!secrets) secrets = std::make_shared<KeychainStore>();
  auto known = KnownDevicesStore::shared(secrets);
  auto settings = std::make_shared<SettingsStore>(UserDefaults::appGroup(), HostName::current());
  return Stores{std::move(secrets), std::move(known), std::move(settings)};
}

DeviceIdentity VeltoCore::loadIdentity(SecretStore& secrets, std::optional<std::string>& notice) {
  try {
    return DeviceIdentity::loadOrCreate(secrets);
  } catch (const std::exception& error) {
    // Pairings made now will not survive this process: say so, to the log and to the user.
    log().error("cannot read or store this device's identity ({}); using one that lasts until the program ends",
                error.what());
    notice = std::string(unstoredIdentityNotice);
  }
  return DeviceIdentity::generate(Date::now());
}

VeltoCore::VeltoCore(Runtime runtime, Discovery& discovery, Stores stores)
    : runtime_(std::move(runtime)),
      discovery_(discovery),
      stores_(std::move(stores)),
      identity_(loadIdentity(*stores_.secrets, identityNotice_)),
      browser_(runtime_, discovery_, identity_.id),
      resolver_(runtime_, discovery_),
      settings_(stores_.settings->settings()),
      knownDevices_(stores_.knownDevices->all()),
      storeWrites_(runtime_),
      self_(std::make_shared<VeltoCore*>(this)) {
  // The store tells from whichever thread changed it (a receiver's task, the file watch, the
  // pool): the list comes to the main executor, where it replaces the mirror unless the hub
  // has gone meanwhile.
  storeObserver_ = stores_.knownDevices->observe(
      [weak = std::weak_ptr(self_), executor = runtime_.executor()](const std::vector<KnownDevice>& list) {
        asio::post(executor, [weak, list] {
          if (const auto self = weak.lock()) (*self)->knownDevices_.set(list);
        });
      });
  if (const auto& file = stores_.knownDevices->fileURL())
    fileWatch_ = std::make_unique<FileWatch>(*file, [store = stores_.knownDevices] { store->reloadIfChanged(); });
}

VeltoCore::~VeltoCore() {
  // An unpair task that has not started yet still starts: it finds the hub gone and ends.
  self_.reset();
  for (const auto& task : unpairs_) task.cancel();
  fileWatch_.reset();
  stores_.knownDevices->removeObserver(storeObserver_);
}

void VeltoCore::setSettings(ReceiveSettings settings) {
  if (!settings_.set(settings)) return;
  storeWrites_.replace("settings", [store = stores_.settings, settings] { store->setSettings(settings); });
}

std::vector<KnownDevice> VeltoCore::myDevices() const {
  std::vector<KnownDevice> mine;
  for (const auto& device : knownDevices_.get())
    if (!device.blocked) mine.push_back(device);
  std::stable_sort(mine.begin(), mine.end(), [](const KnownDevice& a, const KnownDevice& b) {
    return a.addedAt.sinceReferenceDate < b.addedAt.sinceReferenceDate;
  });
  return mine;
}

std::optional<KnownDevice> VeltoCore::knownDevice(const std::string& id) const {
  for (const auto& device : knownDevices_.get())
    if (device.id == id) return device;
  return std::nullopt;
}

bool VeltoCore::isNearby(const std::string& id) const { return browser_.device(id).has_value(); }

std::vector<NearbyDevice> VeltoCore::nearbyUnknown() const {
  std::unordered_set<std::string> known;
  for (const auto& device : knownDevices_.get()) known.insert(device.id);
  std::vector<NearbyDevice> unknown;
  for (const auto& device : browser_.devices.get())
    if (!known.count(device.id)) unknown.push_back(device);
  return unknown;
}

LocalPeer VeltoCore::localPeer() const {
  return LocalPeer{identity_.id, settings_.get().name, DevicePlatforms::announced};
}

asio::awaitable<std::optional<NearbyDevice>> VeltoCore::findDevice(const std::string& id) {
  // A browse that started a moment ago (a window that has just opened) has not found anyone
  // yet: its empty list must not send the request to a last address that may be stale.
  auto finding = browser_.find(id, lookUpTimeout);
  co_return co_await std::move(finding);
}

std::optional<HostPort> VeltoCore::storedAddress(const std::string& id) const {
  const auto known = knownDevice(id);
  if (known && known->lastHost && known->lastPort) return HostPort{*known->lastHost, *known->lastPort};
  return std::nullopt;
}

asio::awaitable<HostPort> VeltoCore::address(std::string id) {
  auto finding = findDevice(id);
  const auto found = co_await std::move(finding);
  if (found) {
    auto resolving = resolver_.resolve(found->endpoint);
    co_return co_await std::move(resolving);
  }
  if (const auto stored = storedAddress(id)) co_return *stored;
  throw ResolveError::noAddress();
}

asio::awaitable<void> VeltoCore::reach(std::string id, Request request) {
  auto finding = findDevice(id);
  const auto found = co_await std::move(finding);

  std::vector<ServiceEndpoint> services;
  std::vector<HostPort> tried;
  // What the user is told when no place worked: what went wrong at the last place tried, else
  // why the first service did not resolve.
  std::exception_ptr lastFailure;
  std::exception_ptr resolveFailure;
  // Tries one place (a service, else the last address); true once the request went through.
  const auto tryAt = [&](std::optional<ServiceEndpoint> place) -> asio::awaitable<bool> {
    std::optional<HostPort> at;
    if (place) {
      services.push_back(*place);
      try {
        auto resolving = resolver_.resolve(*place);
        at = co_await std::move(resolving);
      } catch (const ResolveError&) {
        if (!resolveFailure) resolveFailure = std::current_exception();
        co_return false;
      }
    } else {
      at = storedAddress(id);
    }
    if (!at || std::find(tried.begin(), tried.end(), *at) != tried.end()) co_return false;
    tried.push_back(*at);
    std::exception_ptr failure;
    try {
      auto running = request(*at);
      co_await std::move(running);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (place) recordAddress(id, *at);
      co_return true;
    }
    if (!reachedNobody(failure)) std::rethrow_exception(failure);
    lastFailure = failure;
    co_return false;
  };
  // Services that the browser lists now and that have not been tried.
  const auto untried = [&] {
    std::vector<ServiceEndpoint> fresh;
    if (const auto listed = browser_.device(id))
      for (auto& endpoint : listed->endpoints())
        if (std::find(services.begin(), services.end(), endpoint) == services.end()) fresh.push_back(std::move(endpoint));
    return fresh;
  };

  if (found)
    for (const auto& endpoint : found->endpoints()) {
      auto trying = tryAt(endpoint);
      if (co_await std::move(trying)) co_return;
    }
  // The last address is tried after the services: one of them may claim the id falsely.
  {
    auto trying = tryAt(std::nullopt);
    if (co_await std::move(trying)) co_return;
  }
  // Nothing answered at the last address (the device moved, or restarted on another port) while
  // the device may have been announced meanwhile: where it says it is now.
  for (const auto& endpoint : untried()) {
    auto trying = tryAt(endpoint);
    if (co_await std::move(trying)) co_return;
  }
  if (lastFailure) std::rethrow_exception(lastFailure);
  if (resolveFailure) std::rethrow_exception(resolveFailure);
  throw ResolveError::noAddress();
}

asio::awaitable<HostPort> VeltoCore::liveAddress(std::string id, std::chrono::milliseconds timeout) {
  auto lookingUp = browser_.lookUp(id, timeout);
  const auto found = co_await std::move(lookingUp);
  if (!found) throw ResolveError::noAddress();
  auto resolving = resolver_.resolve(found->endpoint);
  co_return co_await std::move(resolving);
}

void VeltoCore::changeDevice(const std::string& id, std::function<void(KnownDevice&)> change) {
  storeWrites_.add([store = stores_.knownDevices, id, change = std::move(change)] { store->update(id, change); });
}

void VeltoCore::recordAddress(const std::string& id, const HostPort& address) {
  changeDevice(id, [address](KnownDevice& device) {
    device.lastHost = address.host;
    device.lastPort = address.port;
  });
}

void VeltoCore::rename(const std::string& id, const std::string& localName) {
  std::optional<std::string> value;
  if (!onlySpacesAndTabs(localName)) value = localName;
  changeDevice(id, [value](KnownDevice& device) { device.localName = value; });
}

void VeltoCore::setPolicy(const std::string& id, std::optional<KnownPolicy> policy) {
  changeDevice(id, [policy](KnownDevice& device) { device.policyOverride = policy; });
}

void VeltoCore::setSharesClipboard(const std::string& id, bool shares) {
  changeDevice(id, [shares](KnownDevice& device) { device.clipboardAllowed = shares; });
}

void VeltoCore::setBlocked(const std::string& id, bool blocked) {
  changeDevice(id, [blocked](KnownDevice& device) { device.blocked = blocked; });
}

void VeltoCore::addDevice(KnownDevice device) {
  storeWrites_.add([store = stores_.knownDevices, device = std::move(device)] { store->upsert(device); });
}

void VeltoCore::remove(const KnownDevice& device) {
  storeWrites_.add([store = stores_.knownDevices, id = device.id] { store->remove(id); });
  // The removed record still knows where the device was last seen: without that, a device
  // that is not browsed right now would go on trusting this one's token.
  std::optional<HostPort> lastAddress;
  if (device.lastHost && device.lastPort) lastAddress = HostPort{*device.lastHost, *device.lastPort};
  std::erase_if(unpairs_, [](const Task& task) { return task.isFinished(); });
  unpairs_.push_back(runtime_.spawn([this, weak = std::weak_ptr(self_), device, lastAddress]() -> asio::awaitable<void> {
    if (weak.expired()) co_return;
    std::optional<HostPort> at;
    try {
      auto finding = address(device.id);
      at = co_await std::move(finding);
    } catch (const ResolveError&) {
      at = lastAddress;
    }
    if (!at) co_return;
    try {
      auto client = makeClient();
      auto unpairing = client.unpair(*at, device.id, device.peerToken);
      co_await std::move(unpairing);
    } catch (const VeltoClientError&) {
      // Nobody waits for the answer; the device was forgotten here either way.
    }
  }));
}

asio::awaitable<void> VeltoCore::flushStoreWrites() {
  auto flushing = storeWrites_.run([] {});
  co_await std::move(flushing);
}

bool VeltoCore::finishStoreWrites(std::chrono::milliseconds limit) {
  const auto left = storeWrites_.finish(limit);
  if (left > 0)
    log().error("the store writes still queued after {} ms were not all made: {} of them were left", limit.count(), left);
  return left == 0;
}

asio::awaitable<void> VeltoCore::reloadShared() {
  struct Read {
    std::vector<KnownDevice> devices;
    ReceiveSettings settings;
  };
  auto read = std::make_shared<Read>();
  const auto reload = [known = stores_.knownDevices, settings = stores_.settings, read] {
    known->reload();
    read->devices = known->all();
    read->settings = settings->settings();
  };
  auto reloading = storeWrites_.run(reload);
  co_await std::move(reloading);
  knownDevices_.set(read->devices);
  setSettings(read->settings);
}

}  // namespace velto
