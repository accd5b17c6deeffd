#pragma once

// Times the GUI thread's answers from a thread of its own, as a user feels them.
//
//   GuiProbe probe(&application);   // asks for a turn every 5 ms from now on
//   ... probe.stop(); probe.slowestMilliseconds() ...

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QMetaObject>
#include <QObject>

namespace velto::bench {

// Asks the GUI thread for a turn every 5 ms and keeps the longest wait for one.
class GuiProbe {
  using Clock = std::chrono::steady_clock;

 public:
  explicit GuiProbe(QObject* gui) : gui_(gui), thread_([this] { run(); }) {}
  ~GuiProbe() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double slowestMilliseconds() const { return slowest_.load() / 1000.0; }

 private:
  void run() {
    while (!stopping_) {
      auto answered = std::make_shared<std::atomic<bool>>(false);
      const auto asked = Clock::now();
      QMetaObject::invokeMethod(gui_, [answered] { *answered = true; }, Qt::QueuedConnection);
      while (!*answered && !stopping_) std::this_thread::sleep_for(std::chrono::microseconds(100));
      const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
      if (*answered && waited > slowest_) slowest_ = waited;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  QObject* gui_;
  std::atomic<bool> stopping_ = false;
  std::atomic<long> slowest_ = 0;
  std::thread thread_;
};

}  // namespace velto::bench
