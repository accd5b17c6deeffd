#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/Clock.hpp"
#include "runtime/TimerQueue.hpp"

namespace velto {

// The clock of a running program: the boot-time clock (monotonic, and counting while the
// computer sleeps), with one thread of its own that calls scheduled callbacks when they are due.
// A program makes one and keeps it until its main executor has stopped.
//
// Concurrency: as Clock; callbacks run on the clock's thread.
class SystemClock final : public Clock {
 public:
  SystemClock();
  // Stops the thread; callbacks not yet called are dropped uncalled.
  ~SystemClock() override;
  SystemClock(const SystemClock&) = delete;
  SystemClock& operator=(const SystemClock&) = delete;

  time_point now() const override;
  Timer schedule(time_point deadline, std::function<void()> fire) override;
  bool cancel(const Timer& timer) override;

 private:
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  TimerQueue timers_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velto
