/*
 * Carries a task's cancellation and its end through the state that its handles share. A cancel
 * before the body has started is only recorded, and runTask emits it later.
 */
#include "runtime/Task.hpp"

namespace velto {

namespace detail {

void TaskState::emitCancel() {
  if (!bodyGone) signal.emit(asio::cancellation_type::terminal);
}

void TaskState::finish(std::exception_ptr thrown) {
  // Set before the callbacks run, so that one which asks the handle sees the task ended, and one
  // registered meanwhile is called at once.
  finished = true;
  error = std::move(thrown);
  // Moved out first: a callback may hold a handle of this task.
  auto callbacks = std::move(onFinished);
  onFinished.clear();
  for (auto& callback : callbacks) callback(error);
}

}  // namespace detail

void Task::cancel() const {
  if (!state_ || state_->finished || state_->bodyGone) return;
  state_->cancelRequested = true;
  if (state_->started) state_->emitCancel();
}

bool Task::isCancelled() const { return state_ && state_->cancelRequested; }

bool Task::isFinished() const { return !state_ || state_->finished; }

std::exception_ptr Task::error() const { return state_ ? state_->error : nullptr; }

void Task::onFinished(std::function<void(std::exception_ptr)> callback) const {
  if (!callback) return;
  if (isFinished()) {
    callback(error());
    return;
  }
  state_->onFinished.push_back(std::move(callback));
}

}  // namespace velto
