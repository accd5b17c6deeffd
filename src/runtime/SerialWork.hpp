#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "runtime/Runtime.hpp"

namespace velto {

// Blocking jobs that must happen one at a time and in the order they were asked for, off the
// main executor: writes to the stores that both executables share (each one reads, changes and
// writes a file and syncs it), so that a later edit never lands before an earlier one.
//
//   storeWrites_.add([store, id] { store->remove(id); });
//   co_await storeWrites_.run(reload);          // waits for the jobs before it, then this one
//
// Each job runs on the runtime's blocking pool and must own what it touches (capture by value
// or shared_ptr). What a job throws is logged and dropped by `add`, rethrown by `run`. Jobs
// queued before the object goes still run, in order.
//
// Concurrency: main executor only; the jobs run on the pool, one at a time.
class SerialWork {
 public:
  using Job = std::function<void()>;

  explicit SerialWork(Runtime runtime);
  SerialWork(const SerialWork&) = delete;
  SerialWork& operator=(const SerialWork&) = delete;

  void add(Job job);
  // Queues the job and waits until it has run.
  asio::awaitable<void> run(Job job);
  // Whether no job is queued or running.
  bool idle() const;

 private:
  struct Queue {
    std::deque<Job> jobs;
    bool draining = false;
  };
  static asio::awaitable<void> drain(Runtime runtime, std::shared_ptr<Queue> queue);

  Runtime runtime_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace velto
