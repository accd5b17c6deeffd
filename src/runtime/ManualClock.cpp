/*
 * Keeps a hand-set time and a timer queue under one mutex. Moving the time calls nothing: moveTo
 * comes first, then fireDue takes out what has become due and calls it. Until fireDue, a due timer
 * stays queued.
 */
#include "runtime/ManualClock.hpp"

#include <utility>

namespace velto {

ManualClock::ManualClock() : dateAtStart_(std::chrono::system_clock::now()) {}

Clock::time_point ManualClock::now() const {
  std::lock_guard guard(lock_);
  return now_;
}

std::chrono::system_clock::time_point ManualClock::date() const {
  std::lock_guard guard(lock_);
  return dateAtStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_.time_since_epoch());
}

Clock::Timer ManualClock::schedule(time_point deadline, std::function<void()> fire) {
  std::lock_guard guard(lock_);
  return timers_.add(deadline, std::move(fire));
}

bool ManualClock::cancel(const Timer& timer) {
  std::lock_guard guard(lock_);
  return timers_.remove(timer);
}

std::optional<Clock::time_point> ManualClock::nextDeadline() const {
  std::lock_guard guard(lock_);
  return timers_.nextDeadline();
}

bool ManualClock::scheduledAt(time_point deadline) const {
  std::lock_guard guard(lock_);
  return timers_.has(deadline);
}

void ManualClock::moveTo(time_point time) {
  std::lock_guard guard(lock_);
  if (time > now_) now_ = time;
}

std::size_t ManualClock::fireDue() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard guard(lock_);
    due = timers_.takeDue(now_);
  }
  // Runs without the lock, which is not recursive, so a callback may call schedule or cancel. A
  // timer it adds waits for the next fireDue, even when already due.
  for (auto& fire : due) fire();
  return due.size();
}

}  // namespace velto
