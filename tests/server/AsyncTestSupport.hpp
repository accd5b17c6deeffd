#pragma once

#include <deque>
#include <exception>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "server/Channel.hpp"
#include "server/Inbound.hpp"
#include "server/Reply.hpp"

namespace velto::testing {

// Runs one coroutine to its end on a loop of the calling thread and returns its result.
template <class T>
T runAwaitable(asio::awaitable<T> task) {
  asio::io_context context;
  std::optional<T> result;
  std::exception_ptr failure;
  asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
    failure = error;
    result = std::move(value);
  });
  context.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// Puts a question through a hook as the receiver does and waits on this thread for its answer;
// none when no answer comes in time.
template <class T>
std::optional<T> answerTo(const std::function<void(Reply<T>)>& question,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto state = std::make_shared<ReplyState<T>>();
  auto answered = std::make_shared<std::promise<void>>();
  state->answered().setWaiter([answered] { answered->set_value(); });
  question(Reply<T>(state));
  if (answered->get_future().wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return state->take();
}

// A request stream made of given parts; when they run out, the stream has ended.
class ScriptedInbound final : public Inbound {
 public:
  void head() { add(InboundPart::Kind::head); }
  void body(std::size_t size, char fill = 'x') { add(InboundPart::Kind::body, Bytes(size, static_cast<std::uint8_t>(fill))); }
  void body(std::string_view text) { add(InboundPart::Kind::body, bytesOf(text)); }
  void end() { add(InboundPart::Kind::end); }

  asio::awaitable<InboundPart> next() override {
    ++taken_;
    if (parts_.empty()) co_return InboundPart{};
    auto part = std::move(parts_.front());
    parts_.pop_front();
    co_return part;
  }
  std::size_t taken() const { return taken_; }
  std::size_t left() const { return parts_.size(); }

 private:
  // Built in place: GCC 12 at -O3 takes a part's untouched head for uninitialised when a
  // whole part is built as a temporary.
  void add(InboundPart::Kind kind, Bytes body = {}) {
    auto& part = parts_.emplace_back();
    part.kind = kind;
    part.body = std::move(body);
  }

  std::deque<InboundPart> parts_;
  std::size_t taken_ = 0;
};

// A connection that the test closes by hand.
class ScriptedChannel final : public Channel {
 public:
  void whenClosed(std::function<void()> callback) override {
    {
      std::lock_guard guard(lock_);
      if (!closed_) {
        callbacks_.push_back(std::move(callback));
        return;
      }
    }
    callback();
  }
  void close() {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard guard(lock_);
      closed_ = true;
      callbacks.swap(callbacks_);
    }
    for (auto& callback : callbacks) callback();
  }

 private:
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::function<void()>> callbacks_;
};

}  // namespace velto::testing
