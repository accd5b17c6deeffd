#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <unordered_map>

#include "platform/Bytes.hpp"

namespace velto {

// A failed write to the secret store. `status` is the backend's error number.
class KeychainError : public std::runtime_error {
 public:
  explicit KeychainError(std::int32_t status)
      : std::runtime_error("Keychain error " + std::to_string(status)), status_(status) {}
  std::int32_t status() const { return status_; }

 private:
  std::int32_t status_;
};

// What a look-up found: the data, nothing (the key is stored nowhere), or an answer that
// could not be read (a locked keyring, an unreadable file). Only `notFound` proves absence.
struct SecretLookup {
  enum class Outcome { found, notFound, failed };
  Outcome outcome = Outcome::notFound;
  Bytes data;
  // The backend's error number when the look-up failed.
  std::int32_t status = 0;
};

// Exclusive use of a secret store, released when destroyed (see SecretStore::lockExclusive).
class SecretStoreLock {
 public:
  virtual ~SecretStoreLock() = default;
};

// A store of small secret byte strings under string keys.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The data under the key, or none; any failure reads as none.
  virtual std::optional<Bytes> read(const std::string& key) {
    auto result = lookup(key);
    if (result.outcome != SecretLookup::Outcome::found) return std::nullopt;
    return std::move(result.data);
  }
  // Like `read`, but tells a missing key from a failure to read it.
  virtual SecretLookup lookup(const std::string& key) = 0;
  // The look-ups of several keys, in their order. A store whose backend can answer them all
  // at once does so (a keyring: one request, not one per key).
  virtual std::vector<SecretLookup> lookupAll(const std::vector<std::string>& keys) {
    std::vector<SecretLookup> found;
    for (const auto& key : keys) found.push_back(lookup(key));
    return found;
  }
  // Stores the data under the key, replacing what was there; throws KeychainError on failure.
  virtual void write(const std::string& key, const Bytes& data) = 0;
  // Removes the key's data; never fails, and a missing key is no error.
  virtual void remove(const std::string& key) = 0;
  // Keeps every other holder of the same store (other threads, and other processes for a
  // store kept on disk) waiting while the caller reads, decides and writes several items as
  // one step. This default only excludes other users of this object. Throws KeychainError
  // when the lock cannot be taken.
  virtual std::unique_ptr<SecretStoreLock> lockExclusive() {
    struct Held final : SecretStoreLock {
      explicit Held(std::mutex& mutex) : lock(mutex) {}
      std::unique_lock<std::mutex> lock;
    };
    return std::make_unique<Held>(exclusive_);
  }

 private:
  std::mutex exclusive_;
};

// A secret store that lives in memory only, for tests and for identities that are not kept.
class MemorySecretStore final : public SecretStore {
 public:
  SecretLookup lookup(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const auto it = storage_.find(key);
    if (it == storage_.end()) return {SecretLookup::Outcome::notFound, {}};
    return {SecretLookup::Outcome::found, it->second};
  }
  void write(const std::string& key, const Bytes& data) override {
    std::lock_guard lock(mutex_);
    storage_[key] = data;
  }
  void remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    storage_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Bytes> storage_;
};

}  // namespace velto
