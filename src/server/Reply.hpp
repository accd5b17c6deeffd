#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "server/OneShot.hpp"

namespace velto {

// The shared state behind every copy of one `Reply`, without the answer's type.
class ReplySignal {
 public:
  virtual ~ReplySignal() = default;

  // Fires when the answer is in.
  OneShot& answered() { return answered_; }
  // Tells the asked side that the answer is no longer needed; runs its cancel handlers once.
  void cancel();
  bool isCancelled() const;
  // Runs `handler` when the reply is cancelled, at once when it is cancelled already. Once the
  // answer is in, handlers are dropped unrun: the answered side has nothing left to withdraw
  // (and a handler that holds its own reply no longer keeps the state alive).
  void onCancel(std::function<void()> handler);

 protected:
  void dropCancelHandlers();

 private:
  OneShot answered_;
  mutable std::mutex lock_;
  bool cancelled_ = false;
  bool settled_ = false;
  std::vector<std::function<void()>> cancelHandlers_;
};

template <class T>
class ReplyState final : public ReplySignal {
 public:
  // The first answer counts; later ones are ignored.
  void resolve(T value) {
    {
      std::lock_guard guard(lock_);
      if (value_) return;
      value_ = std::move(value);
    }
    dropCancelHandlers();
    answered().fire();
  }
  std::optional<T> take() {
    std::lock_guard guard(lock_);
    return std::move(value_);
  }

 private:
  std::mutex lock_;
  std::optional<T> value_;
};

// The way back for one question that the receiver puts to the application (a user decision, a
// clipboard answer). Call it once with the answer, from any thread; copies share one state, and
// every answer after the first is ignored. When the receiver stops waiting (time-out, the peer
// went away, the receiver stopped), it cancels the reply: the asking side then withdraws its
// prompt and answers at once, with any value; the receiver waits for that answer.
template <class T>
class Reply {
 public:
  explicit Reply(std::shared_ptr<ReplyState<T>> state) : state_(std::move(state)) {}

  void operator()(T value) const { state_->resolve(std::move(value)); }
  bool isCancelled() const { return state_->isCancelled(); }
  void onCancel(std::function<void()> handler) const { state_->onCancel(std::move(handler)); }

 private:
  std::shared_ptr<ReplyState<T>> state_;
};

}  // namespace velto
