#pragma once

#include <mutex>
#include <thread>

#include "platform/FileDescriptor.hpp"
#include "runtime/Clock.hpp"
#include "runtime/TimerQueue.hpp"

namespace velto {

// The clock of a running program: the boot-time clock (monotonic, and counting while the
// computer sleeps), with one thread of its own that calls scheduled callbacks when they are due.
// A program makes one and keeps it until its main executor has stopped; everything in the
// process that needs timers shares it. The thread sleeps on a boot-time timer armed for the
// next deadline, so it wakes only when a callback is due (a deadline that passes during a
// suspend fires on resume), never to look.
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
  std::chrono::system_clock::time_point date() const override;
  Timer schedule(time_point deadline, std::function<void()> fire) override;
  bool cancel(const Timer& timer) override;

 private:
  void run();
  // Arms the timer for the earliest deadline, or disarms it; under `lock_`.
  void arm();

  std::mutex lock_;
  TimerQueue timers_;
  FileDescriptor timer_;  // a timerfd on the boot-time clock
  FileDescriptor stop_;   // an eventfd that the destructor signals
  std::thread thread_;
};

}  // namespace velto
