#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace velto {

// The threads on which the receiver's sockets, TLS, parsing and request handling run. The
// program's composition root makes one and keeps it for the life of every receiver on it.
//
// Each thread runs a loop of its own: a connection stays on one thread for its whole life, so
// its reads, parsing and handling never hop between threads, and the threads never contend
// for one shared queue. A new connection goes to the loop that serves the fewest.
class EventLoopGroup {
 public:
  // One loop taken for a connection, counted as busy with it until the lease goes.
  class Lease {
   public:
    Lease(asio::io_context& context, std::atomic<std::size_t>& count) : context_(&context), count_(&count) {}
    Lease(Lease&& other) noexcept : context_(other.context_), count_(std::exchange(other.count_, nullptr)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
    }
    asio::io_context& context() const { return *context_; }

   private:
    asio::io_context* context_;
    std::atomic<std::size_t>* count_;
  };

  explicit EventLoopGroup(unsigned threads = defaultThreadCount());
  // Stops the threads, joins them and drops whatever still waits in the loops.
  ~EventLoopGroup();
  EventLoopGroup(const EventLoopGroup&) = delete;
  EventLoopGroup& operator=(const EventLoopGroup&) = delete;

  // The first loop: for the listener and other long-lived housekeeping.
  asio::io_context& context() { return *loops_.front().context; }
  // The loop with the fewest connections, for a new one (the first among equals).
  Lease leastBusy();
  std::size_t size() const { return loops_.size(); }

  // One loop for each core the machine has, at least two and at most sixteen.
  static unsigned defaultThreadCount();

 private:
  // A loop whose waiting work can be dropped before any loop is destroyed: work waiting in one
  // loop (a coroutine frame) may own objects of another (a strand, a socket), which must still
  // exist when it is dropped.
  class LoopContext : public asio::io_context {
   public:
    using asio::io_context::io_context;
    void dropWaitingWork() { shutdown(); }
  };
  struct Loop {
    explicit Loop(std::unique_ptr<LoopContext> ownContext)
        : context(std::move(ownContext)), work(asio::make_work_guard(*context)),
          connections(std::make_unique<std::atomic<std::size_t>>(0)) {}
    std::unique_ptr<LoopContext> context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::unique_ptr<std::atomic<std::size_t>> connections;
  };

  std::vector<Loop> loops_;
  std::vector<std::thread> threads_;
};

}  // namespace velto
