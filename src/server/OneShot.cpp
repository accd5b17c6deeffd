/*
 * Firing and registering settle under the lock which of them runs the waiter; it is called after
 * the unlock, so it may use the signal itself.
 */
#include "server/OneShot.hpp"

namespace velto {

void OneShot::fire() {
  std::function<void()> waiter;
  {
    std::lock_guard guard(lock_);
    fired_ = true;
    waiter = std::move(waiter_);
    waiter_ = nullptr;
  }
  if (waiter) waiter();
}

bool OneShot::isFired() const {
  std::lock_guard guard(lock_);
  return fired_;
}

void OneShot::setWaiter(std::function<void()> waiter) {
  {
    std::lock_guard guard(lock_);
    if (!fired_) {
      waiter_ = std::move(waiter);
      return;
    }
  }
  waiter();
}

}  // namespace velto
