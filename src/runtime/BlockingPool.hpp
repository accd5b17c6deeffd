#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace velto {

// Threads for work that blocks: file copies and syncs, blocking transfers that may run for
// minutes. No event loop may block, so such work comes here, normally through
// Runtime::runBlocking, which also brings the result back to the main executor.
//
// The pool starts a thread whenever a job arrives and no thread is free, up to `maxThreads`, so
// that long jobs cannot hold short ones back; a thread that finds nothing to do for
// `idleLifetime` ends, so a program at rest keeps none. Each job gets a stop
// token, requested when its caller gives up or when the pool is destroyed: a long job polls it.
//
// Concurrency: `submit` from any thread. Jobs run on the pool's threads and must not touch the
// main actor's state.
class BlockingPool {
 public:
  using Job = std::function<void(std::stop_token)>;

  static constexpr std::chrono::milliseconds defaultIdleLifetime{10'000};

  explicit BlockingPool(std::size_t maxThreads = 64, std::chrono::milliseconds idleLifetime = defaultIdleLifetime);
  // Requests every job's stop, lets the jobs still queued run (they see the stop at once), and
  // waits for all of them to end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` with `stop`'s token on a pool thread. A job reports its own failures: what it
  // throws is dropped. When no thread can be started for it (the process is out of memory or
  // threads), a thread already running takes it once free. With none running, or no memory to
  // queue it, the failure is thrown (std::system_error, std::bad_alloc) and the job is dropped.
  void submit(Job job, std::stop_source stop = {});
  // Threads running now, busy or idle.
  std::size_t threadCount() const;

 private:
  void work();
  // Joins the threads that ended for want of work.
  void joinFinished();

  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleLifetime_;
  mutable std::mutex lock_;
  std::condition_variable available_;
  std::deque<std::pair<Job, std::stop_source>> queue_;
  // Lists, so that a thread moves itself to `finished_` without asking for memory, and jthreads,
  // so that one ended is joined however the list that holds it goes.
  std::list<std::jthread> threads_;
  std::list<std::jthread> finished_;  // ended, not yet joined
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::stop_source shutdown_;
};

}  // namespace velto
