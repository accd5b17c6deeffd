#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <asio/awaitable.hpp>

#include "runtime/Runtime.hpp"

namespace velto {

// Blocking jobs that must happen one at a time and in the order they were asked for, off the
// main executor: writes to the stores that both executables share (each one reads, changes and
// writes a file and syncs it), so that a later edit never lands before an earlier one.
//
//   storeWrites_.add([store, id] { store->remove(id); });
//   co_await storeWrites_.run(reload);          // waits for the jobs before it, then this one
//   storeWrites_.replace("settings", write);    // drops a queued, older write of the same file
//   storeWrites_.finish(5s);                    // at the program's end
//
// Each job runs on the runtime's blocking pool and must own what it touches (capture by value
// or shared_ptr). What a job throws is logged and dropped by `add`, rethrown by `run`. The
// queue is worked through on the pool without a turn of the main executor between jobs, so
// jobs queued before the object goes still run, in order, also once the main executor has
// stopped.
//
// Concurrency: `add` and `run` on the main executor; `idle` and `finish` from any thread. The
// jobs run on the pool, one at a time.
class SerialWork {
 public:
  using Job = std::function<void()>;

  explicit SerialWork(Runtime runtime);
  SerialWork(const SerialWork&) = delete;
  SerialWork& operator=(const SerialWork&) = delete;

  void add(Job job);
  // A job that writes a whole file (`file` names it): it replaces one of the same file that is
  // queued and has not started, in that one's place, so a burst of changes queues one write
  // and the newest value is the one written (also when `finish` cuts the queue short).
  void replace(std::string file, Job job);
  // Queues the job and waits until it has run.
  asio::awaitable<void> run(Job job);
  // Whether no job is queued or running.
  bool idle() const;
  // Blocks until every job queued so far has run, for at most `limit`: for a program's end,
  // which must neither lose a write nor hang on one. Jobs still queued at the limit are
  // dropped (the one running finishes). Returns how many were left, the running one included.
  std::size_t finish(std::chrono::milliseconds limit);

 private:
  struct Queued {
    Job job;
    std::string file;  // empty: not replaced by a later job
  };
  struct Queue {
    std::mutex lock;
    std::condition_variable emptied;
    std::deque<Queued> jobs;
    bool draining = false;
  };
  void enqueue(Queued queued);
  static void drain(const std::shared_ptr<Queue>& queue);

  Runtime runtime_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace velto
