#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ClipboardItem.hpp"

namespace velto {

// Decides which clipboard item is the newest (last writer wins, ties broken by origin) and
// which were already seen, so that sync converges and an item never loops back; also spaces
// out this device's broadcasts. One per clipboard sync, in memory only, called from one thread.
//
// Time is the caller's monotonic clock: the 5 s window and the 0.3 s spacing are compared
// exactly, and a wall clock that steps cannot keep a hash forever or forget it early.
class ClipboardLedger {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict { apply, stale, duplicate };

  struct Current {
    std::int64_t ts = 0;
    std::string origin;
    std::string hash;
    bool operator==(const Current&) const = default;
  };

  static constexpr std::chrono::milliseconds dedupeWindow{5'000};
  static constexpr std::chrono::milliseconds minBroadcastInterval{300};

  // Judges a peer's item; on `apply` it becomes current. `stale` and `duplicate` change nothing.
  Verdict receive(const ClipboardItem& item, Clock::time_point now);
  // Judges a local copy before it is pushed; on true it becomes current. A local copy is never
  // stale, only a duplicate of what is current or was seen within the window.
  bool shouldBroadcast(std::string_view hash, std::int64_t ts, std::string_view origin, Clock::time_point now);
  // True (and stamped) when at least the minimum interval passed since the last granted slot.
  bool takeBroadcastSlot(Clock::time_point now);
  void reset();

  const std::optional<Current>& current() const { return current_; }

 private:
  struct Seen {
    std::string hash;
    Clock::time_point at;
  };

  void prune(Clock::time_point now);
  bool seen(std::string_view hash) const;
  void record(std::int64_t ts, std::string_view origin, std::string_view hash, Clock::time_point now);

  std::optional<Current> current_;
  // Hashes applied or broadcast within the window, oldest first.
  std::vector<Seen> recent_;
  std::optional<Clock::time_point> lastBroadcast_;
};

std::string_view rawValue(ClipboardLedger::Verdict verdict);

}  // namespace velto
