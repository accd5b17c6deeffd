#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <openssl/types.h>

#include "kit/Date.hpp"
#include "kit/WireBodies.hpp"

namespace velto {

// The pairings that peers started and have not confirmed yet, each good for one confirmation
// within its lifetime. The table bounds itself: a flood of starts cannot grow it.
class PairingTable {
 public:
  struct Entry {
    PairStartRequest request;
    std::shared_ptr<EVP_PKEY> publicKey;
    std::string receiverNonce;
    Date created;
  };

  static constexpr std::size_t capacity = 8;

  explicit PairingTable(std::chrono::duration<double> lifetime = std::chrono::seconds(120));

  // Records a pairing under a new session id with a new nonce of this device, after dropping
  // lapsed entries and, while the table is full, the oldest ones.
  PairStartResponse open(PairStartRequest request, std::shared_ptr<EVP_PKEY> publicKey, Date now);
  // Removes the session's entry, whatever its age, and returns it when it has not lapsed.
  std::optional<Entry> take(const std::string& session, Date now);
  std::size_t count() const;

 private:
  bool lapsed(const Entry& entry, Date now) const;

  double lifetime_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
};

}  // namespace velto
