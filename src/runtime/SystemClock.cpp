/*
 * Fires scheduled callbacks from one thread that polls two descriptors, a timer and a stop signal.
 * Scheduling puts the callback in a queue and arms the timer if the new deadline comes first; the
 * thread then wakes, takes what is due, arms for the next deadline and calls what it took. The
 * lock guards the queue and the arming, not the calls.
 */
#include "runtime/SystemClock.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace velto {
namespace {

// Splits the time into whole seconds and the rest: 2.5 s becomes 2 s and 500000000 ns.
timespec toTimespec(Clock::time_point point) {
  const auto since = point.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

SystemClock::SystemClock()
    : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)),
      stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!timer_.isOpen()) fail("the clock's timer");
  if (!stop_.isOpen()) fail("the clock's stop signal");
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "velto-clock");
    run();
  });
}

SystemClock::~SystemClock() {
  const std::uint64_t one = 1;
  (void)::write(stop_.get(), &one, sizeof one);
  // The thread uses the descriptors, the queue and the lock, so it must have ended before the
  // members are destroyed.
  thread_.join();
}

Clock::time_point SystemClock::now() const {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

std::chrono::system_clock::time_point SystemClock::date() const { return std::chrono::system_clock::now(); }

Clock::Timer SystemClock::schedule(time_point deadline, std::function<void()> fire) {
  std::lock_guard guard(lock_);
  const auto earliest = timers_.nextDeadline();
  Timer timer = timers_.add(deadline, std::move(fire));
  // Only a new front needs arming: with 10 s armed, a deadline of 12 s waits its turn and one of 8
  // s re-arms.
  if (!earliest || deadline < *earliest) arm();
  return timer;
}

bool SystemClock::cancel(const Timer& timer) {
  // The timer stays armed: waking for nothing once costs less than re-arming at every cancel.
  std::lock_guard guard(lock_);
  return timers_.remove(timer);
}

void SystemClock::arm() {
  itimerspec setting{};  // all zero: disarmed
  if (const auto next = timers_.nextDeadline()) {
    setting.it_value = toTimespec(*next);
    // Zero would disarm: a deadline at the clock's very start is due at once all the same.
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &setting, nullptr);
}

void SystemClock::run() {
  for (;;) {
    pollfd waits[2] = {{timer_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the timer, so a stop wins when both are ready.
    if (waits[1].revents != 0) return;
    // Reading makes the descriptor unreadable again; otherwise the next poll would return at once.
    std::uint64_t expirations = 0;
    (void)::read(timer_.get(), &expirations, sizeof expirations);
    std::vector<std::function<void()>> due;
    {
      std::lock_guard guard(lock_);
      due = timers_.takeDue(now());
      arm();
    }
    // Called without the lock, so a callback may itself schedule or cancel. Cancelling one already
    // taken into this batch returns false, and it still runs.
    for (auto& fire : due) fire();
  }
}

}  // namespace velto
