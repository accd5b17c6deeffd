#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace velto {

namespace detail {

struct TaskState {
  asio::cancellation_signal signal;
  bool started = false;
  bool cancelRequested = false;
  // The coroutine has ended or was destroyed with its executor's context: nothing is left to
  // cancel, and the slots it used may be gone.
  bool bodyGone = false;
  bool finished = false;
  std::exception_ptr error;
  std::vector<std::function<void(std::exception_ptr)>> onFinished;

  void emitCancel();
  void finish(std::exception_ptr error);
};

template <class Body>
asio::awaitable<void> runTask(std::shared_ptr<TaskState> state, Body body) {
  struct MarkGone {
    TaskState& state;
    ~MarkGone() { state.bodyGone = true; }
  } markGone{*state};
  const auto executor = co_await asio::this_coro::executor;
  // A task never starts inside spawn(): its body runs in a later turn of the executor.
  auto nextTurn = asio::post(executor, asio::use_awaitable);
  co_await std::move(nextTurn);
  state->started = true;
  // Cancelled before it started: the body still starts, and meets the cancellation at its first
  // wait (the emission is queued behind anything that wait could complete with).
  if (state->cancelRequested) asio::post(executor, [state] { state->emitCancel(); });
  auto running = body();
  co_await std::move(running);
}

}  // namespace detail

// The handle of a coroutine that runs on the main executor, from `spawn` (or Runtime::spawn):
// a send, a pairing, a linger before stopping the browser. Keep the handle to cancel the task or
// to learn that it ended; dropping it neither cancels nor stops the task, which runs to its end.
//
//   tasks_[id] = runtime_.spawn([this, id]() -> asio::awaitable<void> { ... });
//   tasks_[id].cancel();
//
// Cancelling makes the wait that the task is suspended in end with operation_aborted (thrown by
// co_await), and every later co_await in it throw the same, so code that must undo something
// (release a hold) does it in a destructor or a catch. Pass `spawn` a lambda, not a called
// lambda: the lambda, with its captures, is kept alive while its coroutine runs.
//
// Concurrency: the handle is used on the main executor only; copies refer to the same task.
class Task {
 public:
  // Refers to no task: behaves as a task that has ended normally.
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  // Asks the task to stop. A task that has not started yet still starts and meets the
  // cancellation at its first wait. Nothing happens once it has finished.
  void cancel() const;
  bool isCancelled() const;
  bool isFinished() const;
  // What the task threw (operation_aborted after a cancellation); null while it runs or after a
  // normal end.
  std::exception_ptr error() const;
  // Calls `callback` on the main executor when the task ends, with what it threw (null after a
  // normal end); at once when it has ended already.
  void onFinished(std::function<void(std::exception_ptr)> callback) const;

  explicit operator bool() const { return state_ != nullptr; }
  bool operator==(const Task&) const = default;

 private:
  std::shared_ptr<detail::TaskState> state_;
};

// Starts `body` (a callable returning asio::awaitable<void>) as a task on `executor`.
template <class Body>
  requires std::is_invocable_r_v<asio::awaitable<void>, Body&>
Task spawn(const asio::any_io_executor& executor, Body body) {
  auto state = std::make_shared<detail::TaskState>();
  auto run = detail::runTask(state, std::move(body));
  auto finished = [state](std::exception_ptr error) { state->finish(std::move(error)); };
  asio::co_spawn(executor, std::move(run), asio::bind_cancellation_slot(state->signal.slot(), std::move(finished)));
  return Task(std::move(state));
}

// The same for a coroutine already made; its arguments must not refer to temporaries.
inline Task spawn(const asio::any_io_executor& executor, asio::awaitable<void> coroutine) {
  return spawn(executor, [coroutine = std::move(coroutine)]() mutable { return std::move(coroutine); });
}

}  // namespace velto
