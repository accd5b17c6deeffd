/*
 * Keeps callbacks in a map sorted by timer, so the next one due is at the front.
 */
#include "runtime/TimerQueue.hpp"

#include <utility>

namespace velto {

Clock::Timer TimerQueue::add(Clock::time_point deadline, std::function<void()> fire) {
  // The sequence number keeps timers with equal deadlines distinct; with equal keys, emplace would
  // drop the second callback.
  const Clock::Timer timer{deadline, nextSequence_++};
  timers_.emplace(timer, std::move(fire));
  return timer;
}

bool TimerQueue::remove(const Clock::Timer& timer) { return timers_.erase(timer) > 0; }

std::optional<Clock::time_point> TimerQueue::nextDeadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.deadline;
}

bool TimerQueue::has(Clock::time_point deadline) const {
  // Numbers start at 0, so this key sorts before no earlier timer of the same deadline.
  const auto first = timers_.lower_bound(Clock::Timer{deadline, 0});
  return first != timers_.end() && first->first.deadline == deadline;
}

std::vector<std::function<void()>> TimerQueue::takeDue(Clock::time_point now) {
  std::vector<std::function<void()>> due;
  while (!timers_.empty() && timers_.begin()->first.deadline <= now) {
    due.push_back(std::move(timers_.begin()->second));
    timers_.erase(timers_.begin());
  }
  return due;
}

}  // namespace velto
