#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "https/Channel.hpp"
#include "https/Inbound.hpp"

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
  // A handler holds the connection busy (`Channel::Busy`).
  bool isBusy() const { return busy_.load() > 0; }

 protected:
  bool tryBusy() override {
    busy_.fetch_add(1);
    return true;
  }
  void unbusy() override { busy_.fetch_sub(1); }

 private:
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::function<void()>> callbacks_;
  std::atomic<int> busy_{0};
};

}  // namespace velto::testing
