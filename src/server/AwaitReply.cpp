#include "server/AwaitReply.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace velto {

asio::awaitable<void> waitFor(std::shared_ptr<OneShot> signal, std::function<void()> onCancel) {
  // Named first: GCC 12 mishandles temporaries built inside a co_await expression.
  auto initiation = [signal, onCancel](auto handler) {
    using Handler = decltype(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto held = std::make_shared<Handler>(std::move(handler));
    if (slot.is_connected())
      slot.assign([onCancel](asio::cancellation_type) {
        if (onCancel) onCancel();
      });
    // The signal may fire on any thread: the task resumes on its own executor.
    signal->setWaiter([held, work, slot]() mutable {
      const auto executor = work.get_executor();
      asio::post(executor, [held, work, slot]() mutable {
        if (slot.is_connected()) slot.clear();
        (*held)();
        work.reset();
      });
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
}

asio::awaitable<void> waitForAnswer(std::shared_ptr<ReplySignal> reply) {
  // Named first: GCC 12 mishandles temporaries built inside a co_await expression.
  std::shared_ptr<OneShot> answered(reply, &reply->answered());
  std::function<void()> cancel = [reply] { reply->cancel(); };
  co_await waitFor(std::move(answered), std::move(cancel));
}

}  // namespace velto
