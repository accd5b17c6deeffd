#include "runtime/SystemClock.hpp"

#include <time.h>

#include <algorithm>

namespace velto {
namespace {

// The condition variable waits on the monotonic clock, which stops while the computer sleeps;
// waiting in slices meets a deadline that passed during a suspend soon after waking.
constexpr Clock::duration longestWait = std::chrono::seconds(1);

}  // namespace

SystemClock::SystemClock() : thread_([this] { run(); }) {}

SystemClock::~SystemClock() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Clock::time_point SystemClock::now() const {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

Clock::Timer SystemClock::schedule(time_point deadline, std::function<void()> fire) {
  Timer timer;
  {
    std::lock_guard guard(lock_);
    timer = timers_.add(deadline, std::move(fire));
  }
  changed_.notify_all();
  return timer;
}

bool SystemClock::cancel(const Timer& timer) {
  std::lock_guard guard(lock_);
  return timers_.remove(timer);
}

void SystemClock::run() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    const auto next = timers_.nextDeadline();
    if (!next) {
      changed_.wait(lock);
      continue;
    }
    const auto current = now();
    if (*next > current) {
      changed_.wait_for(lock, std::min(*next - current, longestWait));
      continue;
    }
    auto due = timers_.takeDue(current);
    lock.unlock();
    for (auto& fire : due) fire();
    lock.lock();
  }
}

}  // namespace velto
