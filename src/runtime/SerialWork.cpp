/*
 * Runs blocking jobs one after another on the pool. Queueing a job appends it under the queue's
 * lock, and if no drain is under way it submits one, which takes jobs from the front until the
 * list is empty. The draining flag changes under the same lock as the list, so two drains never
 * work on one queue at once.
 */
#include "runtime/SerialWork.hpp"

#include <algorithm>
#include <exception>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {

SerialWork::SerialWork(Runtime runtime) : runtime_(std::move(runtime)) {}

void SerialWork::add(Job job) { enqueue(Queued{std::move(job), {}}); }

void SerialWork::replace(std::string file, Job job) { enqueue(Queued{std::move(job), std::move(file)}); }

void SerialWork::enqueue(Queued queued) {
  {
    std::lock_guard guard(queue_->lock);
    const auto older = std::find_if(queue_->jobs.begin(), queue_->jobs.end(), [&](const Queued& waiting) {
      return !queued.file.empty() && waiting.file == queued.file;
    });
    if (older != queue_->jobs.end()) {
      // A job still waiting here means a drain is under way that has not yet found the list empty,
      // so nothing needs submitting.
      older->job = std::move(queued.job);
      return;
    }
    queue_->jobs.push_back(std::move(queued));
    if (queue_->draining) return;
    queue_->draining = true;
  }
  // The pool's job owns the queue, so the jobs still run when this object has gone. It takes
  // no stop token: a write that was asked for is made, also while the pool shuts down.
  runtime_.pool().submit([queue = queue_](std::stop_token) { drain(queue); });
}

asio::awaitable<void> SerialWork::run(Job job) {
  Promise<void> done;
  add([job = std::move(job), done] {
    try {
      job();
      done.set();
    } catch (...) {
      done.fail(std::current_exception());
    }
  });
  auto waiting = done.wait();
  co_await std::move(waiting);
}

bool SerialWork::idle() const {
  std::lock_guard guard(queue_->lock);
  return !queue_->draining;
}

std::size_t SerialWork::finish(std::chrono::milliseconds limit) {
  std::unique_lock guard(queue_->lock);
  if (queue_->emptied.wait_for(guard, limit, [&] { return !queue_->draining; })) return 0;
  // The running job has already left the list and is counted apart: two waiting and one running
  // give 3.
  const std::size_t left = queue_->jobs.size() + 1;
  queue_->jobs.clear();
  return left;
}

void SerialWork::drain(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    Job job;
    {
      std::lock_guard guard(queue->lock);
      if (queue->jobs.empty()) {
        queue->draining = false;
        queue->emptied.notify_all();
        return;
      }
      job = std::move(queue->jobs.front().job);
      queue->jobs.pop_front();
    }
    try {
      // Run without the lock, so that add and idle do not block the main executor while a job
      // writes.
      job();
    } catch (const std::exception& error) {
      Logging::category("store").warn("a queued write failed: {}", error.what());
    } catch (...) {
      Logging::category("store").warn("a queued write failed");
    }
  }
}

}  // namespace velto
