#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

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

  // Look-up requests made of the store, a batch of keys counting once, as for a keyring.
  int lookupRequests = 0;

  SecretLookup lookup(const std::string& key) override {
    ++lookupRequests;
    return answer(key);
  }
  std::vector<SecretLookup> lookupAll(const std::vector<std::string>& keys) override {
    ++lookupRequests;
    std::vector<SecretLookup> found;
    for (const auto& key : keys) found.push_back(answer(key));
    return found;
  }
  void write(const std::string& key, const Bytes& data) override {
    if (beforeWrite) beforeWrite(key);
    if (failingWrites.count(key)) throw KeychainError(failureStatus);
    memory.write(key, data);
  }
  void remove(const std::string& key) override { memory.remove(key); }

 private:
  SecretLookup answer(const std::string& key) {
    if (failingLookups.count(key)) return {SecretLookup::Outcome::failed, {}, failureStatus};
    return memory.lookup(key);
  }
};

}  // namespace velto::testing
