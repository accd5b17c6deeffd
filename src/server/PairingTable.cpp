#include "server/PairingTable.hpp"

#include <algorithm>

#include "kit/VeltoCrypto.hpp"

namespace velto {

PairingTable::PairingTable(std::chrono::duration<double> lifetime) : lifetime_(lifetime.count()) {}

bool PairingTable::lapsed(const Entry& entry, Date now) const {
  return now.sinceReferenceDate - entry.created.sinceReferenceDate >= lifetime_;
}

PairStartResponse PairingTable::open(PairStartRequest request, std::shared_ptr<EVP_PKEY> publicKey, Date now) {
  std::lock_guard guard(lock_);
  std::erase_if(entries_, [&](const auto& item) { return lapsed(item.second, now); });
  while (entries_.size() >= capacity) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.created < b.second.created;
    });
    entries_.erase(oldest);
  }
  PairStartResponse response{VeltoCrypto::randomUUID(), VeltoCrypto::randomToken()};
  entries_[response.session] = Entry{std::move(request), std::move(publicKey), response.nonce, now};
  return response;
}

std::optional<PairingTable::Entry> PairingTable::take(const std::string& session, Date now) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(session);
  if (found == entries_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  entries_.erase(found);
  if (lapsed(entry, now)) return std::nullopt;
  return entry;
}

std::size_t PairingTable::count() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace velto
