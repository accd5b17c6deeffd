#include "runtime/SerialWork.hpp"

#include <exception>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {

SerialWork::SerialWork(Runtime runtime) : runtime_(std::move(runtime)) {}

void SerialWork::add(Job job) {
  queue_->jobs.push_back(std::move(job));
  if (queue_->draining) return;
  queue_->draining = true;
  // The task owns the queue, so the jobs still run when this object has gone.
  runtime_.spawn([runtime = runtime_, queue = queue_]() { return drain(runtime, queue); });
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

bool SerialWork::idle() const { return !queue_->draining; }

asio::awaitable<void> SerialWork::drain(Runtime runtime, std::shared_ptr<Queue> queue) {
  while (!queue->jobs.empty()) {
    auto job = std::move(queue->jobs.front());
    queue->jobs.pop_front();
    const auto guarded = [job = std::move(job)] {
      try {
        job();
      } catch (const std::exception& error) {
        Logging::category("store").warn("a queued write failed: {}", error.what());
      } catch (...) {
        Logging::category("store").warn("a queued write failed");
      }
    };
    try {
      auto running = runtime.runBlocking(guarded);
      co_await std::move(running);
    } catch (...) {
      // Cancelled with the executor's context: the rest of the queue goes with it.
      queue->draining = false;
      throw;
    }
  }
  queue->draining = false;
}

}  // namespace velto
