#pragma once

#include <chrono>
#include <compare>

namespace velto {

// A point in time as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the form in
// which stored files and peers carry it. A double spans every date a peer may send.
struct Date {
  double sinceReferenceDate = 0;

  static constexpr double referenceDateUnixSeconds = 978'307'200.0;

  static Date now() { return fromSystemClock(std::chrono::system_clock::now()); }
  static Date fromSystemClock(std::chrono::system_clock::time_point time) {
    return Date{std::chrono::duration<double>(time.time_since_epoch()).count() - referenceDateUnixSeconds};
  }
  double sinceUnixEpoch() const { return sinceReferenceDate + referenceDateUnixSeconds; }
  Date adding(double seconds) const { return Date{sinceReferenceDate + seconds}; }

  auto operator<=>(const Date&) const = default;
};

}  // namespace velto
