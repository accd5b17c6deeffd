#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "https/FairShares.hpp"
#include "https/HostKey.hpp"
#include "kit/Date.hpp"
#include "kit/WireBodies.hpp"
#include "platform/BurstLog.hpp"

namespace velto {

// How often one host may start a pairing: `burst` at once, then one each `interval`; and the
// same for all the addresses of one IPv6 /64 together, since one machine may take any number
// of them (an IPv4 address is its own network, held by its host's allowance).
struct PairingStartRate {
  std::size_t burst = 6;
  std::chrono::duration<double> interval = std::chrono::seconds(10);
  std::size_t networkBurst = 12;
  std::chrono::duration<double> networkInterval = std::chrono::seconds(5);
};

// The pairings that peers started and have not confirmed yet, each good for one confirmation
// within its lifetime. The table bounds itself: a flood of starts cannot grow it, and one host,
// and one IPv6 /64, hold only a share of it (`FairShares`), so that starts repeated from one
// machine cannot push out another device's pairing. A person starts a pairing a few times a
// day, so each host, and each /64, may also start only so many at a time, and then one every
// so often: every start uses one, whether it is recorded or refused, and a flood of starts is
// turned away before its body is read. At a full table the host that holds the most gives up
// its oldest, only for a newcomer that would still hold fewer; else the newcomer is refused.
// Dropping a pairing to make room and turning a start away are logged once per burst.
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
  // The same for all the addresses of one IPv6 /64: the machines of one LAN may share it.
  static constexpr std::size_t perNetwork = 8;
  // Hosts, and networks, whose recent starts are remembered; past it, the one with the most
  // starts left is forgotten.
  static constexpr std::size_t rememberedHosts = 1024;

  explicit PairingTable(std::chrono::duration<double> lifetime = std::chrono::seconds(120), StartRate rate = {},
                        std::size_t capacity = PairingTable::capacity);

  // Uses one of the starts that `host` and its network may make now; false, and nothing used,
  // when either has none left (the refusal counts for the log).
  bool useStart(const HostKey& host, Date now);
  // Whether a start from `host` would find room now; changes nothing but dropping lapsed
  // entries. A no counts for the log.
  bool hasRoom(const HostKey& host, Date now);
  // Records a pairing that `host` started under a new session id with a new nonce of this
  // device, after dropping lapsed entries; room is made as `FairShares` says: past the host's
  // share its own oldest goes, past its network's share the oldest of the network's largest
  // holder, at a full table the oldest of the largest holder of all, each only while that
  // holder would still hold more than the newcomer. None when no one may make room.
  std::optional<PairStartResponse> open(PairStartRequest request, std::shared_ptr<EVP_PKEY> publicKey, Date now,
                                        const HostKey& host);
  // Removes the session's entry, whatever its age, and returns it when it has not lapsed.
  std::optional<Entry> take(const std::string& session, Date now);
  std::size_t count() const;

 private:
  using Entries = std::map<std::string, Entry>;

  bool lapsed(const Entry& entry, Date now) const;
  // With `lock_` held, for each of the following.
  void dropLapsed(Date now);
  FairShares::Room roomFor(const HostKey& host) const;
  // The oldest entry of the host written `member`; at least one such entry.
  Entries::iterator oldestOf(const std::string& member);
  Entry extract(Entries::iterator entry);
  // Drops an entry to make room for a start from `host`.
  void drop(Entries::iterator entry, const HostKey& host, const FairShares::Room& room);
  void refuse(const HostKey& host, const FairShares::Room& room);

  // So many starts may be made at once, then one each `interval`.
  struct Rate {
    double burst;
    double interval;
  };
  // Starts are left as intervals have passed since `from`, up to the burst.
  struct Allowance {
    Date from;
  };
  using Allowances = std::map<std::string, Allowance>;
  static double startsLeft(const Rate& rate, const Allowance& allowance, Date now);
  static Allowance& allowanceOf(Allowances& allowances, const Rate& rate, const std::string& key, Date now);
  static void use(Allowance& allowance, const Rate& rate, Date now);

  double lifetime_;
  const Rate hostRate_;
  const Rate networkRate_;
  mutable std::mutex lock_;
  Entries entries_;
  FairShares shares_;
  Allowances hosts_;
  Allowances networks_;
  BurstLog dropped_;
  BurstLog turnedAway_;
  BurstLog full_;
};

}  // namespace velto
