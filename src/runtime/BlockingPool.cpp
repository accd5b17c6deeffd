#include "runtime/BlockingPool.hpp"

#include <pthread.h>

#include <algorithm>

namespace velto {

BlockingPool::BlockingPool(std::size_t maxThreads, std::chrono::milliseconds idleLifetime)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), idleLifetime_(idleLifetime) {}

BlockingPool::~BlockingPool() {
  shutdown_.request_stop();
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  available_.notify_all();
  // Once stopping, no thread ends for want of work, but a job may still submit and so start a
  // thread after the list was taken: take it again until it stays empty.
  for (;;) {
    std::list<std::jthread> threads;
    {
      std::lock_guard guard(lock_);
      if (threads_.empty()) break;
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }
  joinFinished();
}

void BlockingPool::submit(Job job, std::stop_source stop) {
  // Threads that ended for want of work are joined when this goes, outside the lock, also when
  // the submit fails.
  std::list<std::jthread> finished;
  {
    std::lock_guard guard(lock_);
    finished.swap(finished_);
    // Every idle thread has a queued job already: this one needs a thread of its own. It starts
    // before the job is queued, so that a job no thread can take is never queued.
    if (idle_ <= queue_.size() && threads_.size() < maxThreads_) {
      try {
        threads_.emplace_back([this] {
          ::pthread_setname_np(::pthread_self(), "velto-pool");
          work();
        });
      } catch (...) {
        // Out of memory or threads: a running thread takes the job once it is free.
        if (threads_.empty()) throw;
      }
    }
    queue_.emplace_back(std::move(job), std::move(stop));
  }
  available_.notify_one();
}

std::size_t BlockingPool::threadCount() const {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void BlockingPool::joinFinished() {
  std::list<std::jthread> finished;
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
        const auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::jthread& thread) {
          return thread.get_id() == std::this_thread::get_id();
        });
        if (self != threads_.end()) finished_.splice(finished_.end(), threads_, self);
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
