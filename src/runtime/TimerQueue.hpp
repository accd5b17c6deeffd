#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "runtime/Clock.hpp"

namespace velto {

// The callbacks that a clock has scheduled, in deadline order (equal deadlines in the order they
// were scheduled). Not synchronised: the clock that owns it serialises every call.
class TimerQueue {
 public:
  Clock::Timer add(Clock::time_point deadline, std::function<void()> fire);
  bool remove(const Clock::Timer& timer);
  std::optional<Clock::time_point> nextDeadline() const;
  // Whether a callback waits for exactly this deadline.
  bool has(Clock::time_point deadline) const;
  // Removes and returns, in order, every callback whose deadline is at or before `now`.
  std::vector<std::function<void()>> takeDue(Clock::time_point now);

 private:
  std::map<Clock::Timer, std::function<void()>> timers_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace velto
