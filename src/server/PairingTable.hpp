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
#include "platform/BurstLog.hpp"
#include "server/HostKey.hpp"

namespace velto {

// The pairings that peers started and have not confirmed yet, each good for one confirmation
// within its lifetime. The table bounds itself: a flood of starts cannot grow it, and one host
// holds only a share of it, so that starts repeated from one host cannot push out another
// device's pairing. Dropping a pairing to make room is logged once per burst.
class PairingTable {
 public:
  struct Entry {
    PairStartRequest request;
    std::shared_ptr<EVP_PKEY> publicKey;
    std::string receiverNonce;
    Date created;
    HostKey host;  // where the start came from
  };

  static constexpr std::size_t capacity = 8;
  // Pairings that one host may have started at a time: a device pairs once, and may start
  // again before it gave up on the first.
  static constexpr std::size_t perHost = 2;

  explicit PairingTable(std::chrono::duration<double> lifetime = std::chrono::seconds(120));

  // Records a pairing that `host` started under a new session id with a new nonce of this
  // device, after dropping lapsed entries; then, while the host holds its share, the host's
  // own oldest; then, while the table is full, the oldest of the host that holds the most.
  PairStartResponse open(PairStartRequest request, std::shared_ptr<EVP_PKEY> publicKey, Date now, const HostKey& host);
  // Removes the session's entry, whatever its age, and returns it when it has not lapsed.
  std::optional<Entry> take(const std::string& session, Date now);
  std::size_t count() const;

 private:
  using Entries = std::map<std::string, Entry>;

  bool lapsed(const Entry& entry, Date now) const;
  // The oldest entry of `host`; with `lock_` held and at least one such entry.
  Entries::iterator oldestOf(const HostKey& host);
  // Drops an entry to make room for a start from `host`; with `lock_` held.
  void drop(Entries::iterator entry, const HostKey& host, std::string_view why);

  double lifetime_;
  mutable std::mutex lock_;
  Entries entries_;
  BurstLog dropped_;
};

}  // namespace velto
