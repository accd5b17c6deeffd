#pragma once

#include <memory>
#include <system_error>
#include <utility>

#include <asio/async_result.hpp>

#include "runtime/Clock.hpp"
#include "runtime/PendingWait.hpp"

namespace velto {

// Waits on `clock` until `deadline`: an Asio operation with the signature void(std::error_code),
// ending with success at the deadline or with operation_aborted at once when its cancellation
// slot fires. Coroutines use Runtime::sleep and Runtime::sleepUntil, which wrap this.
//
// Concurrency: start it on the executor that its handler runs on; the clock must outlive it.
template <class Token>
auto asyncSleepUntil(Clock& clock, Clock::time_point deadline, Token&& token) {
  auto initiation = [&clock, deadline](auto handler) {
    const auto wait = PendingWait::begin(std::move(handler));
    const auto timer = clock.schedule(deadline, [weak = std::weak_ptr<PendingWait>(wait)] {
      if (const auto due = weak.lock()) due->complete({});
    });
    wait->onWithdraw([&clock, timer] { clock.cancel(timer); });
  };
  return asio::async_initiate<Token, void(std::error_code)>(std::move(initiation), token);
}

}  // namespace velto
