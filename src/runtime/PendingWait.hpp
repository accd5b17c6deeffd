#pragma once

#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>

namespace velto {

// One waiting asynchronous operation of the runtime's own (a sleep, a promise's wait), with its
// completion handler's type erased so that what completes it (a clock's thread, a promise set on
// a receiver thread, a cancellation) need not be a template.
//
// The handler runs once, in a later turn of its own executor, with success or operation_aborted.
// Its cancellation slot completes it with operation_aborted at once and then withdraws it from
// whatever would have completed it. While pending, the wait keeps its executor's work counted
// (an io_context's `run` does not return) and belongs to the executor's execution context: waits
// still pending when the context shuts down are dropped with it, their coroutines destroyed, so a
// wait that nobody completes cannot keep its coroutine alive for ever.
//
// Concurrency: `complete` from any thread; `begin` and `onWithdraw` on the handler's executor.
class PendingWait {
 public:
  // `handler` takes a std::error_code.
  template <class Handler>
  static std::shared_ptr<PendingWait> begin(Handler handler);

  // Completes the wait: the first completion wins and returns true.
  bool complete(std::error_code error);
  // What cancelling the wait must undo (a clock's timer, say); runs after it has completed.
  void onWithdraw(std::function<void()> withdraw) { withdraw_ = std::move(withdraw); }

 private:
  struct Book;
  class BookService;
  using Resume = std::function<void(std::error_code)>;

  PendingWait(std::shared_ptr<Book> book, Resume resume) : book_(std::move(book)), resume_(std::move(resume)) {}
  static std::shared_ptr<Book> bookOf(asio::execution_context& context);
  static void enter(const std::shared_ptr<PendingWait>& wait);
  void cancelled();

  std::shared_ptr<Book> book_;
  Resume resume_;
  std::function<void()> withdraw_;
};

template <class Handler>
std::shared_ptr<PendingWait> PendingWait::begin(Handler handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  const asio::any_io_executor executor = asio::get_associated_executor(handler);
  const auto counted = asio::prefer(executor, asio::execution::outstanding_work.tracked);
  auto held = std::make_shared<Handler>(std::move(handler));
  Resume resume = [held, counted, slot](std::error_code error) {
    asio::post(counted, [held, slot, error]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move (*held)(error);
    });
  };
  auto& context = asio::query(executor, asio::execution::context);
  std::shared_ptr<PendingWait> wait(new PendingWait(bookOf(context), std::move(resume)));
  enter(wait);
  if (slot.is_connected()) {
    slot.assign([weak = std::weak_ptr<PendingWait>(wait)](asio::cancellation_type) {
      if (const auto wait = weak.lock()) wait->cancelled();
    });
  }
  return wait;
}

}  // namespace velto
