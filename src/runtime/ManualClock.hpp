#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

#include "runtime/Clock.hpp"
#include "runtime/TimerQueue.hpp"

namespace velto {

// A clock for tests that stands still until the test moves it, so that logic with times (a 3 s
// look-up, a 600 s cache) runs in an instant and the same way every time. Tests use it through
// TestRuntime, whose `advance` moves it step by step and runs what each step wakes.
//
// Concurrency: as Clock; callbacks run inside `fireDue`, on the test's thread.
class ManualClock final : public Clock {
 public:
  // Its date starts at the system's date of its making and moves as its time does.
  ManualClock();
  time_point now() const override;
  std::chrono::system_clock::time_point date() const override;
  Timer schedule(time_point deadline, std::function<void()> fire) override;
  bool cancel(const Timer& timer) override;

  std::optional<time_point> nextDeadline() const;
  // Whether something waits for exactly this time: a test waits for this before it moves the
  // clock past a wait that starts on another turn of the loop.
  bool scheduledAt(time_point deadline) const;
  // Sets the time, calling nothing; a time earlier than now is ignored.
  void moveTo(time_point time);
  // Calls, in deadline order, every callback that is due now; returns how many it called.
  std::size_t fireDue();

 private:
  mutable std::mutex lock_;
  time_point now_{};
  std::chrono::system_clock::time_point dateAtStart_;
  TimerQueue timers_;
};

}  // namespace velto
