#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/PendingWait.hpp"

namespace velto {

// A value (or, for Promise<void>, an event) that arrives once, from any thread, and that
// coroutines on the main executor wait for: a user's answer that the core gives later, a result
// handed over from another thread, a "this or a time-out" race with Runtime::sleep:
//
//   Promise<PairDecision> answer;                 // copies share one state
//   hooks.decide = [answer](PairDecision d) { answer.set(d); };
//   auto either = answer.wait() || runtime.sleep(3s);   // asio::experimental::awaitable_operators
//   auto result = co_await std::move(either);           // the loser is cancelled
//
// The first `set` or `fail` wins; later ones are ignored. A wait started after that ends at once.
// A cancelled wait throws operation_aborted and leaves the promise as it is. A promise that is
// never set leaves its waiters waiting until they are cancelled.
//
// Concurrency: `set`, `fail` and `isSettled` from any thread; waits on the main executor.
template <class T>
class Promise {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  Promise() : state_(std::make_shared<State>()) {}

  bool set(Value value) const
    requires(!std::is_void_v<T>)
  {
    return settle(std::move(value), nullptr);
  }
  bool set() const
    requires std::is_void_v<T>
  {
    return settle(std::monostate{}, nullptr);
  }
  // Settles the promise with an error that every wait rethrows.
  bool fail(std::exception_ptr error) const { return settle(std::nullopt, std::move(error)); }
  bool isSettled() const {
    std::lock_guard guard(state_->lock);
    return state_->settled;
  }

  // The value (a copy for each waiter), or the error rethrown.
  asio::awaitable<T> wait() const {
    const auto state = state_;
    auto ready = asyncWait(asio::use_awaitable);
    co_await std::move(ready);
    std::lock_guard guard(state->lock);
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return *state->value;
  }

  // The operation under `wait`: void(std::error_code), success once the promise is settled.
  template <class Token>
  auto asyncWait(Token&& token) const {
    auto initiation = [state = state_](auto handler) {
      const auto wait = PendingWait::begin(std::move(handler));
      {
        std::lock_guard guard(state->lock);
        if (!state->settled) {
          std::erase_if(state->waiters, [](const auto& waiter) { return waiter.expired(); });
          state->waiters.push_back(wait);
          return;
        }
      }
      wait->complete({});
    };
    return asio::async_initiate<Token, void(std::error_code)>(std::move(initiation), token);
  }

 private:
  struct State {
    std::mutex lock;
    bool settled = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::vector<std::weak_ptr<PendingWait>> waiters;
  };

  bool settle(std::optional<Value> value, std::exception_ptr error) const {
    std::vector<std::weak_ptr<PendingWait>> waiters;
    {
      std::lock_guard guard(state_->lock);
      if (state_->settled) return false;
      state_->settled = true;
      state_->value = std::move(value);
      state_->error = std::move(error);
      waiters.swap(state_->waiters);
    }
    for (const auto& waiter : waiters)
      if (const auto wait = waiter.lock()) wait->complete({});
    return true;
  }

  std::shared_ptr<State> state_;
};

}  // namespace velto
