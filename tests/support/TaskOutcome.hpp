#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"

namespace velto::testing {

// How an operation that a test started as a task ended: its value, or what it threw.
template <class T>
struct TaskOutcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
};

// The task, to cancel it, and its outcome, filled in when it ends.
template <class T>
struct StartedTask {
  Task task;
  std::shared_ptr<TaskOutcome<T>> outcome;
};

// Starts the operation that `make` returns (an asio::awaitable) as a task on the runtime.
template <class Make>
auto startTask(const Runtime& runtime, Make make) {
  using T = typename decltype(make())::value_type;
  auto outcome = std::make_shared<TaskOutcome<T>>();
  Task task = runtime.spawn([make, outcome]() -> asio::awaitable<void> {
    try {
      auto operation = make();
      if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
        outcome->value.emplace();
      } else {
        outcome->value = co_await std::move(operation);
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
    outcome->done = true;
  });
  return StartedTask<T>{task, outcome};
}

}  // namespace velto::testing
