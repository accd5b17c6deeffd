#include "runtime/BlockingPool.hpp"

namespace velto {

BlockingPool::BlockingPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

BlockingPool::~BlockingPool() {
  shutdown_.request_stop();
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  available_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void BlockingPool::submit(Job job, std::stop_source stop) {
  {
    std::lock_guard guard(lock_);
    queue_.emplace_back(std::move(job), std::move(stop));
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) threads_.emplace_back([this] { work(); });
  }
  available_.notify_one();
}

std::size_t BlockingPool::threadCount() const {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void BlockingPool::work() {
  std::unique_lock lock(lock_);
  for (;;) {
    ++idle_;
    available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    {
      auto [job, stop] = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // The pool's shutdown stops the job too.
      const std::stop_callback relay(shutdown_.get_token(), [source = stop]() mutable { source.request_stop(); });
      try {
        job(stop.get_token());
      } catch (...) {
      }
    }
    lock.lock();
  }
}

}  // namespace velto
