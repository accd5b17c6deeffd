/*
 * Runs the deadlines of successive waits on one timer, and moves a pending timer only for an
 * earlier deadline. Starting a wait records its deadline in the shared state; the timer's handler
 * compares that with the clock, then expires the wait or arms again. A finished wait leaves the
 * timer running, while stopping is final.
 */
#include "https/IdleWatchdog.hpp"

#include <asio/steady_timer.hpp>

namespace velto {

struct IdleWatchdog::State {
  explicit State(const asio::any_io_executor& executor) : timer(executor) {}

  asio::steady_timer timer;
  bool armed = false;
  bool watching = false;
  bool stopped = false;
  bool expired = false;
  Clock::time_point deadline;
  std::function<void()> wake;  // none: the watched operation is cancelled through `signal`
  asio::cancellation_signal signal;
};

IdleWatchdog::IdleWatchdog(const asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}

IdleWatchdog::~IdleWatchdog() { stop(); }

void IdleWatchdog::watchWait(Clock::time_point deadline, std::function<void()> wake) {
  state_->wake = std::move(wake);
  state_->watching = true;
  state_->expired = false;
  state_->deadline = deadline;
  arm(deadline);
}

void IdleWatchdog::watchOperation(Clock::time_point deadline) { watchWait(deadline, nullptr); }

asio::cancellation_slot IdleWatchdog::slot() { return state_->signal.slot(); }

bool IdleWatchdog::expired() const { return state_->expired; }

void IdleWatchdog::done() {
  state_->watching = false;
  state_->wake = nullptr;
}

void IdleWatchdog::interrupt() { state_->signal.emit(asio::cancellation_type::terminal); }

void IdleWatchdog::stop() {
  done();
  state_->stopped = true;
  state_->armed = false;
  state_->timer.cancel();
}

void IdleWatchdog::arm(Clock::time_point deadline) {
  auto& state = *state_;
  // With the timer armed for second 10, a deadline at 30 changes nothing here: the handler runs at
  // 10, sees 30 and arms again. A deadline at 5 moves the timer.
  if (state.stopped || (state.armed && state.timer.expiry() <= deadline)) return;
  state.timer.expires_at(deadline);  // a wait armed for later ends as aborted and is ignored
  state.armed = true;
  state.timer.async_wait([weak = std::weak_ptr<State>(state_), this](std::error_code error) {
    const auto state = weak.lock();
    // An aborted wait returns before it clears `armed`, which by then may describe the wait that
    // replaced it. The destructor sets `stopped`, so this check must precede any use of `this`.
    if (error || !state || state->stopped) return;
    state->armed = false;
    if (!state->watching) return;  // the next wait arms it again
    // Armed for an earlier wait: the current one has its own deadline.
    if (Clock::now() < state->deadline) {
      arm(state->deadline);
      return;
    }
    state->expired = true;
    if (state->wake) state->wake();
    else state->signal.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace velto
