#include "platform/KeychainStore.hpp"

#include <cerrno>
#include <mutex>
#include <set>

#include <spdlog/spdlog.h>

#include "platform/FileSecretStore.hpp"
#include "platform/Folders.hpp"
#include "platform/Logging.hpp"
#include "platform/SecretServiceStore.hpp"

namespace velto {
namespace {

class HeldLocks final : public SecretStoreLock {
 public:
  std::vector<std::unique_ptr<SecretStoreLock>> locks;
};

// The keyring as one backend, reachable or not, with a record of the keys it holds: an empty
// file per key in a folder of the file store. The record is kept whenever the keyring takes a
// key or is found holding one, and dropped when the keyring has let a key go.
class RecordedKeyring final : public SecretStore {
 public:
  RecordedKeyring(std::unique_ptr<SecretServiceStore> keyring, const std::filesystem::path& root,
                  std::string_view recordService)
      : keyring_(std::move(keyring)), record_(root, recordService) {}

  SecretLookup lookup(const std::string& key) override {
    if (!keyring_) {
      const SecretLookup recorded = record_.lookup(key);
      if (recorded.outcome == SecretLookup::Outcome::notFound) return recorded;
      // Stored in a keyring that cannot be asked now.
      return {SecretLookup::Outcome::failed, {}, recorded.outcome == SecretLookup::Outcome::failed ? recorded.status : ENOTCONN};
    }
    SecretLookup found = keyring_->lookup(key);
    if (found.outcome != SecretLookup::Outcome::notFound) remember(key);
    return found;
  }

  std::vector<SecretLookup> lookupAll(const std::vector<std::string>& keys) override {
    if (!keyring_) return SecretStore::lookupAll(keys);
    auto found = keyring_->lookupAll(keys);
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (found[i].outcome != SecretLookup::Outcome::notFound) remember(keys[i]);
    return found;
  }

  void write(const std::string& key, const Bytes& data) override {
    if (!keyring_) throw KeychainError(ENOTCONN);
    keyring_->write(key, data);
    remember(key);
  }

  void remove(const std::string& key) override {
    // Unreachable: the keyring keeps its copy, and the record keeps saying so.
    if (!keyring_) return;
    keyring_->remove(key);
    if (keyring_->lookup(key).outcome != SecretLookup::Outcome::notFound) return;
    record_.remove(key);
    std::lock_guard guard(lock_);
    recorded_.erase(key);
  }

 private:
  void remember(const std::string& key) {
    {
      std::lock_guard guard(lock_);
      if (recorded_.count(key)) return;
    }
    try {
      if (record_.lookup(key).outcome != SecretLookup::Outcome::found) record_.write(key, {});
    } catch (const KeychainError& error) {
      Logging::category("store").warn("cannot record a key that the keyring holds: {}", error.what());
      return;
    }
    std::lock_guard guard(lock_);
    recorded_.insert(key);
  }

  std::unique_ptr<SecretServiceStore> keyring_;  // none: no keyring answered
  FileSecretStore record_;
  std::mutex lock_;
  std::set<std::string> recorded_;  // keys whose record is known to exist
};

}  // namespace

KeychainStore::KeychainStore(std::string service, std::optional<std::string> accessGroup)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {
  auto keyring = SecretServiceStore::connect(service_);
  usesSecretService_ = keyring != nullptr;
  backends_.push_back(
      std::make_unique<RecordedKeyring>(std::move(keyring), fileStoreRoot(), keyringRecordService(service_)));
  backends_.push_back(std::make_unique<FileSecretStore>(fileStoreRoot(), service_));
}

KeychainStore::KeychainStore(std::string service, std::optional<std::string> accessGroup,
                             std::vector<std::unique_ptr<SecretStore>> backends)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)), backends_(std::move(backends)) {}

std::filesystem::path KeychainStore::fileStoreRoot() { return Folders::dataHome() / Folders::appFolder / "secrets"; }

std::string KeychainStore::keyringRecordService(std::string_view service) {
  return std::string(service) + ".in-keyring";
}

SecretLookup KeychainStore::lookup(const std::string& key) { return lookupAll({key}).front(); }

std::vector<SecretLookup> KeychainStore::lookupAll(const std::vector<std::string>& keys) {
  std::vector<SecretLookup> result(keys.size(), SecretLookup{SecretLookup::Outcome::notFound, {}});
  // The keys that no backend has found yet, by their place in `keys`.
  std::vector<std::size_t> open(keys.size());
  for (std::size_t i = 0; i < open.size(); ++i) open[i] = i;
  for (const auto& backend : backends_) {
    if (open.empty()) break;
    std::vector<std::string> asked;
    for (const auto i : open) asked.push_back(keys[i]);
    auto found = backend->lookupAll(asked);
    std::vector<std::size_t> still;
    for (std::size_t j = 0; j < open.size(); ++j) {
      const auto i = open[j];
      if (found[j].outcome != SecretLookup::Outcome::notFound) result[i] = std::move(found[j]);
      if (result[i].outcome != SecretLookup::Outcome::found) still.push_back(i);
    }
    open = std::move(still);
  }
  return result;
}

void KeychainStore::write(const std::string& key, const Bytes& data) {
  std::optional<KeychainError> lastError;
  for (std::size_t i = 0; i < backends_.size(); ++i) {
    try {
      backends_[i]->write(key, data);
    } catch (const KeychainError& error) {
      lastError = error;
      // A copy left here would be read before the one written further on.
      backends_[i]->remove(key);
      if (backends_[i]->lookup(key).outcome != SecretLookup::Outcome::notFound) throw;
      continue;
    }
    for (std::size_t j = 0; j < backends_.size(); ++j)
      if (j != i) backends_[j]->remove(key);
    return;
  }
  throw lastError.value_or(KeychainError(ENODEV));
}

void KeychainStore::remove(const std::string& key) {
  for (const auto& backend : backends_) backend->remove(key);
}

std::unique_ptr<SecretStoreLock> KeychainStore::lockExclusive() {
  auto held = std::make_unique<HeldLocks>();
  for (const auto& backend : backends_) held->locks.push_back(backend->lockExclusive());
  return held;
}

}  // namespace velto
