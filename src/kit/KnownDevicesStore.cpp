#include "kit/KnownDevicesStore.hpp"

#include <set>

#include <spdlog/spdlog.h>

#include "kit/VeltoCrypto.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileLock.hpp"
#include "platform/Logging.hpp"
#include "platform/SharedContainer.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

constexpr const char* fileName = "known-devices.json";
constexpr std::array<KnownDevicesStore::TokenRole, 2> tokenRoles{KnownDevicesStore::TokenRole::issued,
                                                                 KnownDevicesStore::TokenRole::peer};

spdlog::logger& log() { return Logging::category("store"); }

std::string_view roleName(KnownDevicesStore::TokenRole role) {
  return role == KnownDevicesStore::TokenRole::issued ? "issuedToken" : "peerToken";
}

std::string& token(KnownDevice& device, KnownDevicesStore::TokenRole role) {
  return role == KnownDevicesStore::TokenRole::issued ? device.issuedToken : device.peerToken;
}

const std::string& token(const KnownDevice& device, KnownDevicesStore::TokenRole role) {
  return role == KnownDevicesStore::TokenRole::issued ? device.issuedToken : device.peerToken;
}

// Ids are public; a prefix is enough to tell devices apart in the log.
std::string shortID(const std::string& id) { return id.substr(0, 8); }

// The first record of each id, as every look-up sees the list.
std::map<std::string, const KnownDevice*> firstByID(const std::vector<KnownDevice>& list) {
  std::map<std::string, const KnownDevice*> out;
  for (const auto& device : list) out.emplace(device.id, &device);
  return out;
}

const KnownDevice* find(const std::vector<KnownDevice>& list, const std::string& id) {
  for (const auto& device : list)
    if (device.id == id) return &device;
  return nullptr;
}

}  // namespace

KnownDevice::KnownDevice(std::string id, std::string name, DevicePlatform platform, std::string issuedToken,
                         std::string peerToken, std::optional<KnownPolicy> policyOverride, bool blocked, Date addedAt)
    : id(std::move(id)),
      name(std::move(name)),
      platform(platform),
      issuedToken(std::move(issuedToken)),
      peerToken(std::move(peerToken)),
      policyOverride(policyOverride),
      blocked(blocked),
      addedAt(addedAt) {}

Json toJSON(const KnownDevice& device) {
  Json out{{"id", device.id},
           {"name", device.name},
           {"platform", rawValue(device.platform)},
           {"blocked", device.blocked},
           {"addedAt", json::toJSON(device.addedAt)}};
  json::putOptional(out, "localName", device.localName);
  if (device.policyOverride) out["policyOverride"] = rawValue(*device.policyOverride);
  json::putOptional(out, "lastHost", device.lastHost);
  json::putOptional(out, "lastPort", device.lastPort);
  json::putOptional(out, "clipboardAllowed", device.clipboardAllowed);
  return out;
}

bool fromJSON(const Json& json, KnownDevice& out) {
  std::string platformRaw;
  std::optional<std::string> policyRaw;
  std::optional<std::string> issuedToken;
  std::optional<std::string> peerToken;
  if (!json::requiredString(json, "id", out.id) || !json::requiredString(json, "name", out.name) ||
      !json::optionalString(json, "localName", out.localName) || !json::requiredString(json, "platform", platformRaw) ||
      !json::optionalString(json, "issuedToken", issuedToken) || !json::optionalString(json, "peerToken", peerToken) ||
      !json::optionalString(json, "policyOverride", policyRaw) || !json::requiredBool(json, "blocked", out.blocked) ||
      !json::requiredDate(json, "addedAt", out.addedAt) || !json::optionalString(json, "lastHost", out.lastHost) ||
      !json::optionalInt64(json, "lastPort", out.lastPort) ||
      !json::optionalBool(json, "clipboardAllowed", out.clipboardAllowed))
    return false;
  const auto platform = devicePlatformFromRaw(platformRaw);
  if (!platform) return false;
  out.platform = *platform;
  out.policyOverride.reset();
  if (policyRaw) {
    out.policyOverride = knownPolicyFromRaw(*policyRaw);
    if (!out.policyOverride) return false;
  }
  out.issuedToken = issuedToken.value_or("");
  out.peerToken = peerToken.value_or("");
  return true;
}

struct KnownDevicesStore::FileContents {
  // `unreadable`: reading failed (no access, out of descriptors...); the file may be sound.
  // `undecodable`: read whole, but it is not a list of devices.
  enum class State { missing, unreadable, undecodable, decoded };
  State state = State::missing;
  std::string text;  // as read, when it was read
  std::vector<KnownDevice> records;  // with the tokens that the file carried, if any
};

// What the store knows of its tokens besides the list: which are not in the secret store yet
// (written again at each change until a write succeeds), and which the file still carries in
// the clear from an earlier version (they stay in the file, with their value, until the secret
// store has them).
class KnownDevicesStore::TokenBook {
 public:
  using Key = std::pair<std::string, TokenRole>;

  void carriedByFile(const Key& key, std::string value) {
    unsaved_.insert(key);
    carried_[key] = std::move(value);
  }
  bool isUnsaved(const Key& key) const { return unsaved_.count(key) > 0; }
  void saved(const Key& key) {
    unsaved_.erase(key);
    carried_.erase(key);
  }
  void notSaved(const Key& key) { unsaved_.insert(key); }
  // The value the file still carries for the key, if any.
  const std::string* carried(const Key& key) const {
    const auto found = carried_.find(key);
    return found == carried_.end() ? nullptr : &found->second;
  }
  // Forgets the devices that are no longer in the list.
  void keepOnly(const std::vector<KnownDevice>& list) {
    std::set<std::string> present;
    for (const auto& device : list) present.insert(device.id);
    std::erase_if(unsaved_, [&](const Key& key) { return !present.count(key.first); });
    std::erase_if(carried_, [&](const auto& entry) { return !present.count(entry.first.first); });
  }

 private:
  std::set<Key> unsaved_;
  std::map<Key, std::string> carried_;
};

KnownDevicesStore::KnownDevicesStore(std::optional<fs::path> fileURL, std::shared_ptr<SecretStore> secrets)
    : fileURL_(std::move(fileURL)), secrets_(std::move(secrets)), tokens_(std::make_unique<TokenBook>()) {
  if (!fileURL_) return;
  std::lock_guard persist(persistMutex_);
  auto contents = readFile();
  if (contents.state != FileContents::State::decoded) return;
  lastText_ = contents.text;
  list_ = completeTokens(std::move(contents), {}, true);
}

KnownDevicesStore::~KnownDevicesStore() = default;

std::shared_ptr<KnownDevicesStore> KnownDevicesStore::shared(std::shared_ptr<SecretStore> secrets) {
  return std::make_shared<KnownDevicesStore>(SharedContainer::url() / fileName, std::move(secrets));
}

std::string KnownDevicesStore::tokenKey(TokenRole role, const std::string& deviceID) {
  return "knownDevice." + deviceID + "." + std::string(roleName(role));
}

KnownDevicesStore::FileContents KnownDevicesStore::readFile() const {
  FileContents contents;
  std::error_code error;
  const auto text = AtomicFile::read(*fileURL_, error);
  if (!text) {
    if (error == std::errc::no_such_file_or_directory) return contents;
    log().warn("cannot read {}: {}", fileName, error.message());
    contents.state = FileContents::State::unreadable;
    return contents;
  }
  // All or nothing: one record that cannot be read makes the whole file undecodable.
  contents.state = FileContents::State::undecodable;
  contents.text = *text;
  const auto array = json::parse(*text);
  if (!array || !array->is_array()) {
    log().warn("{} is not a list of devices", fileName);
    return contents;
  }
  std::vector<KnownDevice> records;
  for (const auto& element : *array) {
    KnownDevice device;
    if (!fromJSON(element, device)) {
      log().warn("{} holds a device record that cannot be read", fileName);
      return contents;
    }
    records.push_back(std::move(device));
  }
  contents.state = FileContents::State::decoded;
  contents.records = std::move(records);
  return contents;
}

std::vector<KnownDevice> KnownDevicesStore::completeTokens(FileContents contents, const std::vector<KnownDevice>& current,
                                                           bool lookUpEveryToken) {
  // The tokens to look up are gathered first and looked up together: a keyring answers them
  // in one request (at start, every known device has two).
  std::map<TokenBook::Key, std::size_t> wanted;  // -> place in `keys`
  std::vector<std::string> keys;
  std::vector<std::pair<std::string*, std::size_t>> fills;  // a token to fill from `keys`
  for (auto& device : contents.records) {
    for (const auto role : tokenRoles) {
      const TokenBook::Key key{device.id, role};
      std::string& value = token(device, role);
      if (!value.empty()) {
        // Carried by a file of an earlier version: it moves to the secret store at the next change.
        tokens_->carriedByFile(key, value);
        continue;
      }
      // A token that this store holds but could not store yet exists nowhere else; one that it
      // holds and stored need not be looked up again on every change.
      const KnownDevice* known = find(current, device.id);
      if (known && (!secrets_ || tokens_->isUnsaved(key) || (!lookUpEveryToken && !token(*known, role).empty()))) {
        value = token(*known, role);
        continue;
      }
      if (!secrets_) continue;
      const auto [entry, added] = wanted.emplace(key, keys.size());
      if (added) keys.push_back(tokenKey(role, device.id));
      fills.emplace_back(&value, entry->second);
    }
  }
  if (keys.empty()) return std::move(contents.records);
  const auto found = secrets_->lookupAll(keys);
  for (const auto& [key, index] : wanted) {
    if (found[index].outcome == SecretLookup::Outcome::failed)
      log().warn("cannot read the {} of device {} from the secret store", roleName(key.second), shortID(key.first));
  }
  for (const auto& [value, index] : fills)
    if (found[index].outcome == SecretLookup::Outcome::found) *value = textOf(found[index].data);
  return std::move(contents.records);
}

std::vector<KnownDevice> KnownDevicesStore::all() const {
  std::lock_guard lock(listMutex_);
  return list_;
}

std::optional<KnownDevice> KnownDevicesStore::device(const std::string& id) const {
  std::lock_guard lock(listMutex_);
  if (const KnownDevice* found = find(list_, id)) return *found;
  return std::nullopt;
}

void KnownDevicesStore::reload() { reload(false); }

void KnownDevicesStore::reloadIfChanged() { reload(true); }

void KnownDevicesStore::reload(bool onlyIfChanged) {
  if (!fileURL_) return;
  {
    std::lock_guard persist(persistMutex_);
    auto contents = readFile();
    if (contents.state != FileContents::State::decoded) return;
    if (onlyIfChanged && contents.text == lastText_) return;
    lastText_ = contents.text;
    auto next = withUnsavedChanges(completeTokens(std::move(contents), all(), true));
    tokens_->keepOnly(next);
    std::lock_guard lock(listMutex_);
    list_ = std::move(next);
  }
  notify();
}

// Each change keeps copies of what it needs: it may be applied again, at a later change, as
// long as the file does not hold it.
void KnownDevicesStore::upsert(KnownDevice device) {
  change([device = std::move(device)](std::vector<KnownDevice>& list) {
    for (auto& existing : list) {
      if (existing.id == device.id) {
        existing = device;
        return;
      }
    }
    list.push_back(device);
  });
}

void KnownDevicesStore::update(const std::string& id, const std::function<void(KnownDevice&)>& change) {
  this->change([id, change](std::vector<KnownDevice>& list) {
    for (auto& existing : list) {
      if (existing.id == id) {
        change(existing);
        return;
      }
    }
  });
}

void KnownDevicesStore::remove(const std::string& id) {
  change([id](std::vector<KnownDevice>& list) { std::erase_if(list, [&](const KnownDevice& d) { return d.id == id; }); });
}

std::vector<KnownDevice> KnownDevicesStore::withUnsavedChanges(std::vector<KnownDevice> list) const {
  for (const auto& unsaved : unsavedChanges_) unsaved(list);
  return list;
}

void KnownDevicesStore::change(Change apply) {
  {
    std::lock_guard persist(persistMutex_);
    // This store's own view: the last list it read, with its changes since.
    std::vector<KnownDevice> before = all();
    std::optional<FileLock> fileLock;
    bool mayWriteFile = fileURL_.has_value();
    auto fileState = FileContents::State::missing;
    std::string fileText;
    if (fileURL_) {
      std::error_code ignored;
      fs::create_directories(fileURL_->parent_path(), ignored);
      // The other executable writes the file too: start from what it holds now, under the
      // lock that both take, so that its changes survive this one; the changes of this store
      // that never reached the file go on top again.
      fileLock.emplace(fs::path(*fileURL_).concat(".lock"));
      auto contents = readFile();
      fileState = contents.state;
      fileText = contents.text;
      switch (contents.state) {
        case FileContents::State::decoded:
          lastText_ = contents.text;
          before = withUnsavedChanges(completeTokens(std::move(contents), before, false));
          break;
        case FileContents::State::missing:
          break;
        case FileContents::State::undecodable:
          // Never write over pairings that may still be recovered from it.
          if (const auto aside = AtomicFile::setAside(*fileURL_)) {
            log().warn("set {} aside as {}", fileName, aside->filename().string());
          } else {
            log().warn("cannot set {} aside; leaving it as it is", fileName);
            mayWriteFile = false;
          }
          break;
        case FileContents::State::unreadable:
          // It may hold changes of the other executable that this one has not seen: it stays
          // as it is, and this change waits in memory for a later write.
          mayWriteFile = false;
          break;
      }
    }
    std::vector<KnownDevice> after;
    {
      std::lock_guard lock(listMutex_);
      list_ = before;
      apply(list_);
      after = list_;
    }
    if (secrets_) storeTokens(before, after);
    tokens_->keepOnly(after);
    unsavedChanges_.push_back(std::move(apply));
    if (!fileURL_) {
      unsavedChanges_.clear();
    } else if (mayWriteFile) {
      // A change that leaves the file as it is (a setting it already has, a device it no
      // longer holds) writes nothing, so it cannot wake the other executable for nothing.
      const auto text = encodeFile(after);
      if (fileText == text && fileState == FileContents::State::decoded) {
        unsavedChanges_.clear();
      } else if (fileState == FileContents::State::missing && after.empty()) {
        unsavedChanges_.clear();
      } else if (writeFile(text)) {
        unsavedChanges_.clear();
        lastText_ = text;
      }
    }
  }
  notify();
}

void KnownDevicesStore::storeTokens(const std::vector<KnownDevice>& before, const std::vector<KnownDevice>& after) {
  const auto previous = firstByID(before);
  const auto next = firstByID(after);
  for (const auto& [id, device] : next) {
    const auto old = previous.find(id);
    for (const auto role : tokenRoles) {
      const TokenBook::Key key{id, role};
      const std::string& value = token(*device, role);
      const bool changed = old == previous.end() || token(*old->second, role) != value;
      if (!changed && !tokens_->isUnsaved(key)) continue;
      try {
        if (value.empty()) secrets_->remove(tokenKey(role, id));
        else secrets_->write(tokenKey(role, id), bytesOf(value));
        tokens_->saved(key);
      } catch (const std::exception& error) {
        // Kept in memory and tried again at the next change; a token from an old file also
        // stays in the file until then.
        tokens_->notSaved(key);
        log().warn("cannot keep the {} of device {} in the secret store: {}", roleName(role), shortID(id), error.what());
      }
    }
  }
  for (const auto& [id, device] : previous) {
    if (next.count(id)) continue;
    for (const auto role : tokenRoles) secrets_->remove(tokenKey(role, id));
  }
}

std::string KnownDevicesStore::encodeFile(const std::vector<KnownDevice>& list) const {
  Json array = Json::array();
  for (const auto& device : list) {
    Json record = toJSON(device);
    for (const auto role : tokenRoles) {
      const std::string* carried = tokens_->carried({device.id, role});
      if (carried && *carried == token(device, role)) record[std::string(roleName(role))] = *carried;
    }
    array.push_back(std::move(record));
  }
  return json::encode(array);
}

bool KnownDevicesStore::writeFile(const std::string& text) {
  if (const auto error = AtomicFile::write(*fileURL_, text)) {
    log().warn("cannot write {}: {}", fileName, error.message());
    return false;
  }
  return true;
}

std::optional<KnownDevice> KnownDevicesStore::authenticate(const std::optional<std::string>& claimedID,
                                                           const std::optional<std::string>& bearer) const {
  if (!claimedID || !bearer || bearer->empty()) return std::nullopt;
  auto device = this->device(*claimedID);
  if (!device || device->blocked || device->issuedToken.empty()) return std::nullopt;
  if (!VeltoCrypto::constantTimeEquals(device->issuedToken, *bearer)) return std::nullopt;
  return device;
}

std::string KnownDevicesStore::observe(Observer observer) {
  auto token = VeltoCrypto::randomUUID();
  std::lock_guard lock(observersMutex_);
  observers_.emplace(token, std::move(observer));
  return token;
}

void KnownDevicesStore::removeObserver(const std::string& token) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(token);
}

void KnownDevicesStore::notify() {
  const auto list = all();
  std::vector<Observer> observers;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& [token, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer(list);
}

}  // namespace velto

std::size_t std::hash<velto::KnownDevice>::operator()(const velto::KnownDevice& device) const noexcept {
  std::size_t seed = 0;
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  const auto optionalHash = [](const auto& value) {
    using T = typename std::decay_t<decltype(value)>::value_type;
    return value ? std::hash<T>{}(*value) : std::size_t{0x51ed27};
  };
  mix(std::hash<std::string>{}(device.id));
  mix(std::hash<std::string>{}(device.name));
  mix(optionalHash(device.localName));
  mix(static_cast<std::size_t>(device.platform));
  mix(std::hash<std::string>{}(device.issuedToken));
  mix(std::hash<std::string>{}(device.peerToken));
  mix(device.policyOverride ? static_cast<std::size_t>(*device.policyOverride) + 1 : 0);
  mix(device.blocked);
  mix(std::hash<double>{}(device.addedAt.sinceReferenceDate));
  mix(optionalHash(device.lastHost));
  mix(optionalHash(device.lastPort));
  mix(optionalHash(device.clipboardAllowed));
  return seed;
}
