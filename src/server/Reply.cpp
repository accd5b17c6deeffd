/*
 * Carries a cancellation to the asked side. Handlers are swapped out under the lock and run once
 * it is released, since a handler may answer the reply, and that answer takes the same lock to
 * drop the handlers left.
 */
#include "server/Reply.hpp"

namespace velto {

void ReplySignal::cancel() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    handlers.swap(cancelHandlers_);
  }
  for (auto& handler : handlers) handler();
}

bool ReplySignal::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void ReplySignal::onCancel(std::function<void()> handler) {
  {
    std::lock_guard guard(lock_);
    if (settled_) return;
    if (!cancelled_) {
      cancelHandlers_.push_back(std::move(handler));
      return;
    }
  }
  handler();
}

void ReplySignal::dropCancelHandlers() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard guard(lock_);
    settled_ = true;
    handlers.swap(cancelHandlers_);
  }
}

}  // namespace velto
