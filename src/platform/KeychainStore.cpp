#include "platform/KeychainStore.hpp"

#include <cerrno>

#include "platform/FileSecretStore.hpp"
#include "platform/Folders.hpp"
#include "platform/SecretServiceStore.hpp"

namespace velto {
namespace {

// The data folder that both executables share.
constexpr std::string_view kSharedFolder = "velto";

class HeldLocks final : public SecretStoreLock {
 public:
  std::vector<std::unique_ptr<SecretStoreLock>> locks;
};

}  // namespace

KeychainStore::KeychainStore(std::string service, std::optional<std::string> accessGroup)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {
  if (auto keyring = SecretServiceStore::connect(service_)) {
    backends_.push_back(std::move(keyring));
    usesSecretService_ = true;
  }
  backends_.push_back(std::make_unique<FileSecretStore>(fileStoreRoot(), service_));
}

KeychainStore::KeychainStore(std::string service, std::optional<std::string> accessGroup,
                             std::vector<std::unique_ptr<SecretStore>> backends)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)), backends_(std::move(backends)) {}

std::filesystem::path KeychainStore::fileStoreRoot() { return Folders::dataHome() / kSharedFolder / "secrets"; }

SecretLookup KeychainStore::lookup(const std::string& key) {
  SecretLookup result{SecretLookup::Outcome::notFound, {}};
  for (const auto& backend : backends_) {
    SecretLookup found = backend->lookup(key);
    if (found.outcome == SecretLookup::Outcome::found) return found;
    if (found.outcome == SecretLookup::Outcome::failed) result = std::move(found);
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
