#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <openssl/types.h>

#include "https/HostKey.hpp"
#include "kit/Date.hpp"
#include "kit/WireBodies.hpp"
#include "platform/BurstLog.hpp"

namespace velto {

// How often one host may start a pairing: `burst` at once, then one each `interval`.
struct PairingStartRate {
  std::size_t burst = 6;
  std::chrono::duration<double> interval = std::chrono::seconds(10);
};

// The pairings that peers started and have not confirmed yet, each good for one confirmation
// within its lifetime. The table bounds itself: a flood of starts cannot grow it, and one host
// holds only a share of it, so that starts repeated from one host cannot push out another
// device's pairing. A person starts a pairing a few times a day, so each host may also start
// only so many at a time, and then one every so often: a flood of starts is turned away
// before its body is read. A pairing is pushed out only when every host holds one and it is
// the oldest: that takes as many hosts as the table holds, each starting after it. Dropping a
// pairing to make room and turning a start away are logged once per burst.
class PairingTable {
 public:
  struct Entry {
    PairStartRequest request;  // without its certificate, whose key is `publicKey`
    std::shared_ptr<EVP_PKEY> publicKey;
    std::string receiverNonce;
    Date created;
    HostKey host;  // where the start came from
  };
  using StartRate = PairingStartRate;

  // Started pairings held at once; each costs about a kilobyte.
  static constexpr std::size_t capacity = 64;
  // Pairings that one host may have started at a time: a device pairs once, and may start
  // again before it gave up on the first.
  static constexpr std::size_t perHost = 2;
  // Hosts whose recent starts are remembered; past it, the one that started least lately is
  // forgotten.
  static constexpr std::size_t rememberedHosts = 1024;

  explicit PairingTable(std::chrono::duration<double> lifetime = std::chrono::seconds(120), StartRate rate = {},
                        std::size_t capacity = PairingTable::capacity);

  // Whether `host` may start a pairing now; a refusal counts for the log.
  bool mayStart(const HostKey& host, Date now);
  // Records a pairing that `host` started under a new session id with a new nonce of this
  // device, after dropping lapsed entries; then, while the host holds its share, the host's
  // own oldest; then, while the table is full, the oldest of the host that holds the most.
  // Uses one of the host's starts.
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

  // A host has as many starts left as intervals have passed since `from`, up to the burst.
  struct Allowance {
    Date from;
  };
  double startsLeft(const Allowance& allowance, Date now) const;
  // The host's allowance; with `lock_` held.
  Allowance& allowanceOf(const HostKey& host, Date now);

  double lifetime_;
  const StartRate rate_;
  const std::size_t capacity_;
  mutable std::mutex lock_;
  Entries entries_;
  std::map<HostKey, Allowance> allowances_;
  BurstLog dropped_;
  BurstLog turnedAway_;
};

}  // namespace velto
