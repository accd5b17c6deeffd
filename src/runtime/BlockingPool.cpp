#include "runtime/BlockingPool.hpp"

#include <pthread.h>

#include <algorithm>

namespace velto {

BlockingPool::BlockingPool(std::size_t maxThreads, std::chrono::milliseconds idleLifetime)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleLifetime_(idleLifetime) {}

BlockingPool::~BlockingPool() {
  shutdown_.request_stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  available_.notify_all();
  // Once stopping, no thread ends for want of work, but a job may still submit and so start a
  // thread after the list was taken: take it again until it stays empty.
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (threads_.empty()) break;
      threads = std::move(threads_);
      threads_.clear();
    }
    for (auto& thread : threads) thread.join();
  }
  joinFinished();
}

void BlockingPool::submit(Job job, std::stop_source stop) {
  std::vector<std::thread> finished;
  {
    std::lock_guard guard(lock_);
    // Threads that ended for want of work are joined here, outside the lock.
    finished.swap(finished_);
    queue_.emplace_back(std::move(job), std::move(stop));
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] {
        ::pthread_setname_np(::pthread_self(), "velto-pool");
        work();
      });
    }
  }
  available_.notify_one();
  for (auto& thread : finished) thread.join();
}

std::size_t BlockingPool::threadCount() const {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void BlockingPool::joinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard guard(lock_);
    finished.swap(finished_);
  }
  for (auto& thread : finished) thread.join();
}

void BlockingPool::work() {
  std::unique_lock lock(lock_);
  for (;;) {
    ++idle_;
    const bool woken = available_.wait_for(lock, idleLifetime_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      if (!woken && !stopping_) {
        // Nothing came for a while: this thread ends, and the next submit or the destructor
        // joins it.
        const auto self = std::find_if(threads_.begin(), threads_.end(),
                                       [](const std::thread& thread) { return thread.get_id() == std::this_thread::get_id(); });
        if (self != threads_.end()) {
          finished_.push_back(std::move(*self));
          threads_.erase(self);
        }
      }
      return;
    }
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
