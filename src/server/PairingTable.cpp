#include "server/PairingTable.hpp"

#include <algorithm>

#include <spdlog/logger.h>

#include "kit/VeltoCrypto.hpp"
#include "platform/Logging.hpp"

namespace velto {

PairingTable::PairingTable(std::chrono::duration<double> lifetime, StartRate rate, std::size_t capacity)
    : lifetime_(lifetime.count()),
      rate_(rate),
      capacity_(capacity),
      dropped_(Logging::category("receiver"), "started pairings dropped for newer ones",
               "while the started pairings were at their bounds"),
      turnedAway_(Logging::category("receiver"), "pairing starts turned away",
                  "while their hosts had started as many as they may") {}

double PairingTable::startsLeft(const Allowance& allowance, Date now) const {
  const auto intervals = (now.sinceReferenceDate - allowance.from.sinceReferenceDate) / rate_.interval.count();
  return std::clamp(intervals, 0.0, static_cast<double>(rate_.burst));
}

PairingTable::Allowance& PairingTable::allowanceOf(const HostKey& host, Date now) {
  if (const auto found = allowances_.find(host); found != allowances_.end()) return found->second;
  const auto burst = static_cast<double>(rate_.burst);
  if (allowances_.size() >= rememberedHosts) {
    // A host whose allowance is whole again needs no record; else the one with the most left.
    std::erase_if(allowances_, [&](const auto& item) { return startsLeft(item.second, now) >= burst; });
    if (allowances_.size() >= rememberedHosts)
      allowances_.erase(std::max_element(allowances_.begin(), allowances_.end(), [&](const auto& a, const auto& b) {
        return startsLeft(a.second, now) < startsLeft(b.second, now);
      }));
  }
  return allowances_.emplace(host, Allowance{now.adding(-burst * rate_.interval.count())}).first->second;
}

bool PairingTable::mayStart(const HostKey& host, Date now) {
  std::lock_guard guard(lock_);
  if (startsLeft(allowanceOf(host, now), now) >= 1) return true;
  if (turnedAway_.refused())
    Logging::category("receiver").warn(
        "turned away a pairing start from {}: it started {} in a row, and may start one every {} s", host.text(),
        rate_.burst, rate_.interval.count());
  return false;
}

bool PairingTable::lapsed(const Entry& entry, Date now) const {
  return now.sinceReferenceDate - entry.created.sinceReferenceDate >= lifetime_;
}

PairingTable::Entries::iterator PairingTable::oldestOf(const HostKey& host) {
  auto oldest = entries_.end();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (entry->second.host == host && (oldest == entries_.end() || entry->second.created < oldest->second.created))
      oldest = entry;
  return oldest;
}

void PairingTable::drop(Entries::iterator entry, const HostKey& host, std::string_view why) {
  if (dropped_.refused())
    Logging::category("receiver").warn("dropped a started pairing of {} for one of {}: {}", entry->second.host.text(),
                                       host.text(), why);
  entries_.erase(entry);
}

PairStartResponse PairingTable::open(PairStartRequest request, std::shared_ptr<EVP_PKEY> publicKey, Date now,
                                     const HostKey& host) {
  std::lock_guard guard(lock_);
  auto& allowance = allowanceOf(host, now);
  const auto whole = now.adding(-static_cast<double>(rate_.burst) * rate_.interval.count());
  allowance.from = std::max(allowance.from, whole).adding(rate_.interval.count());
  // Once no host is held back, the burst of turned-away starts is over.
  if (std::all_of(allowances_.begin(), allowances_.end(),
                  [&](const auto& item) { return startsLeft(item.second, now) >= 1; }))
    turnedAway_.atRest();
  request.cert.clear();
  request.cert.shrink_to_fit();
  std::erase_if(entries_, [&](const auto& item) { return lapsed(item.second, now); });
  if (entries_.empty()) dropped_.atRest();
  std::map<HostKey, std::size_t> byHost;
  for (const auto& [session, entry] : entries_) ++byHost[entry.host];
  while (byHost[host] >= perHost) {
    drop(oldestOf(host), host, "a host may have started only so many");
    --byHost[host];
  }
  while (entries_.size() >= capacity_) {
    // The host that holds the most gives up its oldest; among hosts that hold as many, the one
    // whose oldest is the oldest of all.
    auto victim = entries_.end();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (victim == entries_.end()) {
        victim = entry;
        continue;
      }
      const auto held = byHost[entry->second.host], most = byHost[victim->second.host];
      if (held > most || (held == most && entry->second.created < victim->second.created)) victim = entry;
    }
    --byHost[victim->second.host];
    drop(victim, host, "the table is full");
  }
  PairStartResponse response{VeltoCrypto::randomUUID(), VeltoCrypto::randomToken()};
  entries_[response.session] = Entry{std::move(request), std::move(publicKey), response.nonce, now, host};
  return response;
}

std::optional<PairingTable::Entry> PairingTable::take(const std::string& session, Date now) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(session);
  if (found == entries_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  entries_.erase(found);
  if (entries_.empty()) dropped_.atRest();
  if (lapsed(entry, now)) return std::nullopt;
  return entry;
}

std::size_t PairingTable::count() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace velto
