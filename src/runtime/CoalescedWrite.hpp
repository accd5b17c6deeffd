#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/BlockingPool.hpp"

namespace velto {

// Writes of one state where only the newest matters (a list that is stored whole), done on the
// blocking pool: a write waits `settle` after it is asked for, and newer ones replace it
// meanwhile (and while a write runs), so a burst of changes costs one write, never a queue of
// stale ones. Writes run one at a time, in the order they were asked for; the last one asked
// for always runs.
//
// `wait` and the destructor write what waits at once and return when it is written, so that
// nothing asked for is lost when the owner goes (at quit); the pool must outlive this object.
//
// Concurrency: `write` from any thread; the jobs run on the pool.
class CoalescedWrite {
 public:
  using Job = std::function<void()>;

  explicit CoalescedWrite(BlockingPool& pool, std::chrono::milliseconds settle = std::chrono::milliseconds(0));
  ~CoalescedWrite();
  CoalescedWrite(const CoalescedWrite&) = delete;
  CoalescedWrite& operator=(const CoalescedWrite&) = delete;

  // Replaces the job that has not started yet, if any. What a job throws is logged and dropped.
  // When the pool can start no thread for it, that is logged and the job waits for the next
  // write or `wait`.
  void write(Job job);
  // Runs the waiting job now (on the calling thread when no pool thread took it) and blocks
  // until no job is waiting or running.
  void wait();

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> next;
    std::chrono::steady_clock::time_point due;
    bool running = false;
    int waiters = 0;  // callers of `wait`: the job runs without settling
  };
  static void drain(const std::shared_ptr<State>& state);

  BlockingPool& pool_;
  const std::chrono::milliseconds settle_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velto
