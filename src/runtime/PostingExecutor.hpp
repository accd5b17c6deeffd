#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <asio/execution/blocking.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/executor.hpp>
#include <asio/execution_context.hpp>

namespace velto {

// An Asio executor over an event loop that is not Asio's: it hands each function to a posting
// function, which queues it on that loop. This is how the application makes its main executor
// (the posting function queues on Qt's GUI thread); tests use it with a plain queue to show that
// the core needs no io_context. Wrap it in asio::any_io_executor for Runtime.
//
// `context` owns the services of the executor's operations (the runtime's pending waits among
// them) and must outlive every function posted; destroying it drops the waits still pending.
// Functions never run inline, always in a later turn of the loop.
//
// Concurrency: any thread may post; the posting function must accept calls from any thread and
// run the functions one at a time, in order, unless the executor stands for a pool of threads
// (as asio::thread_pool's does) and only independent functions are posted to it.
class PostingExecutor {
 public:
  using Post = std::function<void(std::function<void()>)>;

  PostingExecutor(asio::execution_context& context, std::shared_ptr<const Post> post)
      : context_(&context), post_(std::move(post)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  PostingExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

  template <class Function>
  void execute(Function function) const {
    // Asio's functions may be move-only; the posting function takes copyable ones.
    auto held = std::make_shared<Function>(std::move(function));
    (*post_)([held] { std::move(*held)(); });
  }

  bool operator==(const PostingExecutor& other) const noexcept {
    return context_ == other.context_ && post_ == other.post_;
  }
  bool operator!=(const PostingExecutor& other) const noexcept { return !(*this == other); }

 private:
  asio::execution_context* context_;
  std::shared_ptr<const Post> post_;
};

static_assert(asio::execution::is_executor<PostingExecutor>::value);

}  // namespace velto
