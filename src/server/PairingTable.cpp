/*
 * Limits how often pairings may be started and holds the started ones until they are confirmed. A
 * start passes `useStart`, which charges its host and network, then `hasRoom`, and once its body
 * is read `open`, which checks the room again and records it; `take` removes it for its one
 * confirmation. The public methods take `lock_` once, and the private helpers rely on it.
 * `entries_` and `shares_` must change together, so removals go through `extract`. No timer runs:
 * lapsed entries go when `hasRoom`, `open` or `take` next meets them.
 */
#include "server/PairingTable.hpp"

#include <algorithm>

#include <spdlog/logger.h>

#include "kit/VeltoCrypto.hpp"
#include "platform/Logging.hpp"

namespace velto {
namespace {

// A start's date as the shares order the items that may make room: only the order counts.
FairShares::Clock::time_point sinceOf(Date date) {
  return FairShares::Clock::time_point(std::chrono::duration_cast<FairShares::Clock::duration>(
      std::chrono::duration<double>(date.sinceReferenceDate)));
}

}  // namespace

// The durations become plain seconds, the unit of the dates that they are compared with.
PairingTable::PairingTable(std::chrono::duration<double> lifetime, StartRate rate, std::size_t capacity)
    : lifetime_(lifetime.count()),
      hostRate_{static_cast<double>(rate.burst), rate.interval.count()},
      networkRate_{static_cast<double>(rate.networkBurst), rate.networkInterval.count()},
      shares_(FairShares::Limits{capacity, perHost, perNetwork}),
      dropped_(Logging::category("receiver"), "started pairings dropped for newer ones",
               "while the started pairings were at their bounds"),
      turnedAway_(Logging::category("receiver"), "pairing starts turned away",
                  "while their hosts had started as many as they may"),
      full_(Logging::category("receiver"), "pairing starts refused",
            "while the started pairings were at their bounds and no host held more") {}

double PairingTable::startsLeft(const Rate& rate, const Allowance& allowance, Date now) {
  // With a burst of 6 and an interval of 10 s, a `from` 25 s ago leaves 2.5 starts, and one 60 s
  // ago or older leaves 6. A `from` later than `now` counts as none left.
  const auto intervals = (now.sinceReferenceDate - allowance.from.sinceReferenceDate) / rate.interval;
  return std::clamp(intervals, 0.0, rate.burst);
}

PairingTable::Allowance& PairingTable::allowanceOf(Allowances& allowances, const Rate& rate, const std::string& key,
                                                   Date now) {
  if (const auto found = allowances.find(key); found != allowances.end()) return found->second;
  if (allowances.size() >= rememberedHosts) {
    // One whose allowance is whole again needs no record; else the one with the most left.
    std::erase_if(allowances, [&](const auto& item) { return startsLeft(rate, item.second, now) >= rate.burst; });
    // A forgotten host returns with a whole burst, so forgetting the one nearest to whole gives
    // away the least.
    if (allowances.size() >= rememberedHosts)
      allowances.erase(std::max_element(allowances.begin(), allowances.end(), [&](const auto& a, const auto& b) {
        return startsLeft(rate, a.second, now) < startsLeft(rate, b.second, now);
      }));
  }
  // A new key starts whole: with 6 starts, one each 10 s, its `from` lies 60 s back.
  return allowances.emplace(key, Allowance{now.adding(-rate.burst * rate.interval)}).first->second;
}

void PairingTable::use(Allowance& allowance, const Rate& rate, Date now) {
  // A `from` older than a whole burst is first moved up to it; otherwise a long idle host could
  // spend starts without its allowance shrinking. At 6 starts, one each 10 s, an idle host's first
  // start sets `from` to 50 s ago, which leaves 5.
  const auto whole = now.adding(-rate.burst * rate.interval);
  allowance.from = std::max(allowance.from, whole).adding(rate.interval);
}

bool PairingTable::useStart(const HostKey& host, Date now) {
  std::lock_guard guard(lock_);
  // Both allowances are looked up before either is charged, so a refusal by one costs nothing from
  // the other, and repeated refusals do not lengthen the wait. The references stay valid together
  // because they point into separate maps.
  auto& ofHost = allowanceOf(hosts_, hostRate_, host.text(), now);
  auto& ofNetwork = allowanceOf(networks_, networkRate_, host.network(), now);
  const bool hostMay = startsLeft(hostRate_, ofHost, now) >= 1;
  if (hostMay && startsLeft(networkRate_, ofNetwork, now) >= 1) {
    use(ofHost, hostRate_, now);
    use(ofNetwork, networkRate_, now);
    // Once no host or network is held back, the burst of turned-away starts is over.
    const auto mayStart = [&](const Rate& rate) {
      return [&](const auto& item) { return startsLeft(rate, item.second, now) >= 1; };
    };
    if (std::all_of(hosts_.begin(), hosts_.end(), mayStart(hostRate_)) &&
        std::all_of(networks_.begin(), networks_.end(), mayStart(networkRate_)))
      turnedAway_.atRest();
    return true;
  }
  if (turnedAway_.refused()) {
    // When the host still has a start, it was its network that ran out.
    if (hostMay)
      Logging::category("receiver").warn(
          "turned away a pairing start from {}: its network {} started {} in a row, and may start one every {} s",
          host.text(), host.network(), networkRate_.burst, networkRate_.interval);
    else
      Logging::category("receiver").warn(
          "turned away a pairing start from {}: it started {} in a row, and may start one every {} s", host.text(),
          hostRate_.burst, hostRate_.interval);
  }
  return false;
}

bool PairingTable::lapsed(const Entry& entry, Date now) const {
  return now.sinceReferenceDate - entry.created.sinceReferenceDate >= lifetime_;
}

PairingTable::Entry PairingTable::extract(Entries::iterator entry) {
  // The host is read before the entry is moved from.
  shares_.remove(ShareHolder::of(entry->second.host));
  Entry taken = std::move(entry->second);
  entries_.erase(entry);
  // An empty table ends the burst for both logs, so the next drop or refusal is reported anew.
  if (entries_.empty()) {
    dropped_.atRest();
    full_.atRest();
  }
  return taken;
}

void PairingTable::dropLapsed(Date now) {
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    // `extract` erases the entry, so the next position is taken first; erasing from a map leaves
    // the others valid.
    const auto next = std::next(entry);
    if (lapsed(entry->second, now)) extract(entry);
    entry = next;
  }
}

PairingTable::Entries::iterator PairingTable::oldestOf(const std::string& member) {
  auto oldest = entries_.end();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (entry->second.host.text() == member &&
        (oldest == entries_.end() || entry->second.created < oldest->second.created))
      oldest = entry;
  return oldest;
}

FairShares::Room PairingTable::roomFor(const HostKey& host) const {
  // Every started pairing may make room: the oldest of a host goes first.
  return shares_.roomFor(ShareHolder::of(host), [this](const std::string& member, bool) {
    std::optional<FairShares::Clock::time_point> oldest;
    for (const auto& [session, entry] : entries_)
      if (entry.host.text() == member && (!oldest || sinceOf(entry.created) < *oldest)) oldest = sinceOf(entry.created);
    return oldest;
  });
}

void PairingTable::drop(Entries::iterator entry, const HostKey& host, const FairShares::Room& room) {
  // The message reads the entry and the shares, so it comes before the removal changes both.
  if (dropped_.refused())
    Logging::category("receiver").warn("dropped a started pairing of {} for one of {}: {}", entry->second.host.text(),
                                       host.text(), shares_.fullBound(room, "started pairings"));
  extract(entry);
}

void PairingTable::refuse(const HostKey& host, const FairShares::Room& room) {
  if (full_.refused())
    Logging::category("receiver").warn(
        "refused a pairing start from {}: {}, and no host holds more started pairings than it would", host.text(),
        shares_.fullBound(room, "started pairings"));
}

bool PairingTable::hasRoom(const HostKey& host, Date now) {
  std::lock_guard guard(lock_);
  dropLapsed(now);
  const auto room = roomFor(host);
  // Room that another entry would have to make counts as a yes, but nothing is dropped or reserved
  // for it here: `open` does that.
  if (room.kind != FairShares::Room::Kind::refused) return true;
  refuse(host, room);
  return false;
}

std::optional<PairStartResponse> PairingTable::open(PairStartRequest request, std::shared_ptr<EVP_PKEY> publicKey,
                                                    Date now, const HostKey& host) {
  std::lock_guard guard(lock_);
  // Only the parsed key is needed from here on, so the certificate's memory is not held for the
  // entry's lifetime.
  request.cert.clear();
  request.cert.shrink_to_fit();
  dropLapsed(now);
  // Each item made room for frees a place of the bound that was full: a few rounds at most.
  for (;;) {
    const auto room = roomFor(host);
    if (room.kind == FairShares::Room::Kind::free) break;
    if (room.kind == FairShares::Room::Kind::refused) {
      refuse(host, room);
      return std::nullopt;
    }
    // `drop` dereferences what `oldestOf` finds, so the member named by the shares must have an
    // entry.
    drop(oldestOf(room.member), host, room);
  }
  PairStartResponse response{VeltoCrypto::randomUUID(), VeltoCrypto::randomToken()};
  // The entry keeps the same nonce that the peer is sent, since the confirmation's proof and code
  // are computed over it.
  entries_[response.session] = Entry{std::move(request), std::move(publicKey), response.nonce, now, host};
  shares_.add(ShareHolder::of(host));
  return response;
}

std::optional<PairingTable::Entry> PairingTable::take(const std::string& session, Date now) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(session);
  if (found == entries_.end()) return std::nullopt;
  // Removed before its age is checked, so a late confirmation uses up the session too. With a
  // lifetime of 120 s, an entry exactly 120 s old has lapsed.
  Entry entry = extract(found);
  if (lapsed(entry, now)) return std::nullopt;
  return entry;
}

std::size_t PairingTable::count() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace velto
