#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>

namespace velto {

// Ends a connection's wait or operation that overruns its deadline. One timer serves every
// wait: it stays armed from one wait to the next, so a body or an answer that moves in many
// small pieces does not set a timer for each piece. It fires at most once per deadline and
// then either ends the wait it watches or arms itself again for that wait's own deadline.
// Waits take turns, never overlap. Everything runs on the connection's executor.
class IdleWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit IdleWatchdog(const asio::any_io_executor& executor);
  ~IdleWatchdog();
  IdleWatchdog(const IdleWatchdog&) = delete;
  IdleWatchdog& operator=(const IdleWatchdog&) = delete;

  // Watches a wait that ends by a notice: past `deadline`, `wake` runs to end it.
  void watchWait(Clock::time_point deadline, std::function<void()> wake);
  // Watches an operation bound to `slot()`: past `deadline` it is cancelled, and `expired()`
  // tells that apart from other ends.
  void watchOperation(Clock::time_point deadline);
  asio::cancellation_slot slot();
  bool expired() const;
  // The watched wait or operation is over.
  void done();
  // Cancels the watched operation now, from outside (the connection is stopped).
  void interrupt();
  // Nothing is watched any more, now or later.
  void stop();

 private:
  struct State;
  void arm(Clock::time_point deadline);
  std::shared_ptr<State> state_;  // the timer's handler holds it weakly
};

}  // namespace velto
