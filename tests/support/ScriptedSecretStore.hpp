#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/SecretStore.hpp"

namespace velto::testing {

// An in-memory secret store whose look-ups and writes fail for chosen keys, to show how
// callers meet a store that cannot answer (a locked keyring, an unreadable file).
class ScriptedSecretStore final : public SecretStore {
 public:
  std::set<std::string> failingLookups;
  std::set<std::string> failingWrites;
  std::int32_t failureStatus = 5;
  MemorySecretStore memory;
  // Runs before each write, on the writing thread: a keyring that is slow to answer.
  std::function<void(const std::string& key)> beforeWrite;

  SecretLookup lookup(const std::string& key) override {
    if (failingLookups.count(key)) return {SecretLookup::Outcome::failed, {}, failureStatus};
    return memory.lookup(key);
  }
  void write(const std::string& key, const Bytes& data) override {
    if (beforeWrite) beforeWrite(key);
    if (failingWrites.count(key)) throw KeychainError(failureStatus);
    memory.write(key, data);
  }
  void remove(const std::string& key) override { memory.remove(key); }
};

}  // namespace velto::testing
