#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>

namespace velto {

// Where the main actor's time comes from. Everything in the core that waits or measures a
// duration (a send shown as done for 3 s, the browser's linger, a look-up's deadline, a cache's
// lifetime) reads this clock rather than std::chrono's, so that tests can move time by hand:
// programs use SystemClock, tests ManualClock through TestRuntime. Time is monotonic and goes on
// while the computer sleeps.
//
// `schedule` is the primitive under Runtime::sleep; code waits with the sleep, not with this.
//
// Concurrency: any thread may call every member. Callbacks run on a thread of the clock's
// choosing, never inside `schedule`, and should only hand work on (post it to an executor).
class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  // A scheduled callback, named for `cancel`.
  struct Timer {
    time_point deadline;
    std::uint64_t sequence = 0;
    auto operator<=>(const Timer&) const = default;
  };

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // The date and time of day, for what is shown against a date ("1 minute ago"). It follows
  // the system's setting of the date and may jump, so nothing waits or measures with it; a test's
  // clock moves it with `now`.
  virtual std::chrono::system_clock::time_point date() const = 0;
  // Calls `fire` once, when the clock has reached `deadline` (soon, when it already has).
  virtual Timer schedule(time_point deadline, std::function<void()> fire) = 0;
  // Withdraws a callback that has not been called; false when it has been called already.
  virtual bool cancel(const Timer& timer) = 0;
};

}  // namespace velto
