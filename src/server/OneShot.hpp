#pragma once

#include <functional>
#include <mutex>

namespace velto {

// A signal that fires once and stays fired, with at most one waiter. Any thread may fire it,
// any number of times.
class OneShot {
 public:
  void fire();
  bool isFired() const;
  // Sets the waiter that the signal runs (once, outside the lock) when it fires; runs it at
  // once when the signal has fired already. A new waiter replaces one that has not run.
  void setWaiter(std::function<void()> waiter);

 private:
  mutable std::mutex lock_;
  bool fired_ = false;
  std::function<void()> waiter_;
};

}  // namespace velto
