#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SecretStore.hpp"

namespace velto {

// The user's secret store: the desktop keyring (Secret Service), and as the fallback of every
// operation a file store that only this user can read under the folder both executables
// share. The backends are asked in that order: a read takes the first backend that holds the
// key, a write the first that accepts it, a removal all.
//
// The file store's folder also records which keys the keyring holds. So a process that cannot
// reach the keyring (no session bus, the keyring not running) reads such a key as failed, not
// as absent, and a key that the keyring holds but cannot take now (locked) is never written
// to the file store beside it, where the keyring's older copy would hide it later.
class KeychainStore final : public SecretStore {
 public:
  // The service name under which both executables keep their items, unless set otherwise.
  static constexpr std::string_view defaultService = "velto";

  // The keyring is probed once, here; when it does not answer, the store still knows which
  // keys it holds.
  explicit KeychainStore(std::string service = std::string(defaultService),
                         std::optional<std::string> accessGroup = std::nullopt);
  // Over the given backends, in this order.
  KeychainStore(std::string service, std::optional<std::string> accessGroup,
                std::vector<std::unique_ptr<SecretStore>> backends);

  // Found in the first backend that holds the key; notFound only when every backend says
  // so; failed when none holds it and at least one could not answer.
  SecretLookup lookup(const std::string& key) override;
  // The same for several keys, each backend asked once for all of those not found yet.
  std::vector<SecretLookup> lookupAll(const std::vector<std::string>& keys) override;
  // The first backend that accepts the data keeps it, and the key is removed from every
  // other so that no older copy can reappear. A backend that refuses the data is passed over
  // only when it then proves to hold no copy of the key; otherwise, and when no backend
  // accepts the data, throws the refusing backend's KeychainError.
  void write(const std::string& key, const Bytes& data) override;
  void remove(const std::string& key) override;
  // Every backend's lock, in order; the file store's excludes other processes.
  std::unique_ptr<SecretStoreLock> lockExclusive() override;

  const std::string& service() const { return service_; }
  // Kept for callers that name one. Every program of a user reaches the same keyring and
  // the same files, so on Linux the group selects no separate place.
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }
  // Whether a keyring answered when the store was made.
  bool usesSecretService() const { return usesSecretService_; }

  // Where the file store keeps its folders: "secrets" in the shared data folder.
  static std::filesystem::path fileStoreRoot();
  // The file store's service under which it records the keys that the keyring holds.
  static std::string keyringRecordService(std::string_view service);

 private:
  std::string service_;
  std::optional<std::string> accessGroup_;
  bool usesSecretService_ = false;
  std::vector<std::unique_ptr<SecretStore>> backends_;
};

}  // namespace velto
