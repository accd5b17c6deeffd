#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <QTest>

namespace velto::testing {

// Runs, on this thread's Qt event loop, everything posted to `main` so far, then what those
// steps post in turn, `rounds` deep: the executor runs in order, so a marker posted now runs
// after all that came before it. A test that needs the model's queued steps behind it waits
// for this, not for a time. False when a marker did not run within the bound.
inline bool runPostedWork(const asio::any_io_executor& main, int rounds = 4) {
  for (int round = 0; round < rounds; ++round) {
    bool ran = false;
    asio::post(main, [&ran] { ran = true; });
    if (!QTest::qWaitFor([&] { return ran; }, 30000)) return false;
  }
  return true;
}

}  // namespace velto::testing
