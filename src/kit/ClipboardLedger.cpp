/*
 * Judges each clipboard item against the current one and a list of recent hashes. `receive` and
 * `shouldBroadcast` both prune, look the hash up and record what passes, so an item applied from a
 * peer is not broadcast again, nor is one broadcast here applied when it returns. Only `receive`
 * compares times.
 */
#include "kit/ClipboardLedger.hpp"

#include <algorithm>

namespace velto {

void ClipboardLedger::prune(Clock::time_point now) {
  // An entry exactly 5,000 ms old is still kept.
  std::erase_if(recent_, [now](const Seen& entry) { return now - entry.at > dedupeWindow; });
}

bool ClipboardLedger::seen(std::string_view hash) const {
  // The current hash stays a duplicate even after its entry in `recent_` has expired.
  if (current_ && current_->hash == hash) return true;
  return std::any_of(recent_.begin(), recent_.end(), [hash](const Seen& entry) { return entry.hash == hash; });
}

void ClipboardLedger::record(std::int64_t ts, std::string_view origin, std::string_view hash, Clock::time_point now) {
  current_ = Current{ts, std::string(origin), std::string(hash)};
  recent_.push_back(Seen{std::string(hash), now});
}

ClipboardLedger::Verdict ClipboardLedger::receive(const ClipboardItem& item, Clock::time_point now) {
  prune(now);
  // An echo of what this device holds or just had is a duplicate whatever its time.
  if (seen(item.hash)) return Verdict::duplicate;
  if (current_) {
    if (item.ts < current_->ts) return Verdict::stale;
    // Equal times: the greater origin wins on every device alike (origins are lowercase hex).
    if (item.ts == current_->ts && item.origin <= current_->origin) return Verdict::stale;
  }
  // At equal times, origin "b2" replaces "a1" but not the reverse.
  record(item.ts, item.origin, item.hash, now);
  return Verdict::apply;
}

bool ClipboardLedger::shouldBroadcast(std::string_view hash, std::int64_t ts, std::string_view origin,
                                      Clock::time_point now) {
  prune(now);
  if (seen(hash)) return false;
  record(ts, origin, hash, now);
  return true;
}

bool ClipboardLedger::takeBroadcastSlot(Clock::time_point now) {
  // A gap of exactly 300 ms passes. A refusal leaves the stamp alone, so repeated attempts do not
  // postpone the next slot.
  if (lastBroadcast_ && now - *lastBroadcast_ < minBroadcastInterval) return false;
  lastBroadcast_ = now;
  return true;
}

void ClipboardLedger::reset() {
  current_.reset();
  recent_.clear();
  lastBroadcast_.reset();
}

std::string_view rawValue(ClipboardLedger::Verdict verdict) {
  switch (verdict) {
    case ClipboardLedger::Verdict::apply: return "apply";
    case ClipboardLedger::Verdict::stale: return "stale";
    case ClipboardLedger::Verdict::duplicate: return "duplicate";
  }
  return "apply";
}

}  // namespace velto
