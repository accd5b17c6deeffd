#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace velto {

// The threads on which the receiver's sockets, TLS, parsing and request handling run. The
// program's composition root makes one and keeps it for the life of every receiver on it.
//
// Each thread runs a loop of its own: a connection stays on one thread for its whole life, so
// its reads, parsing and handling never hop between threads, and the threads never contend
// for one shared queue.
class EventLoopGroup {
 public:
  explicit EventLoopGroup(unsigned threads = defaultThreadCount());
  // Stops the threads, joins them and drops whatever still waits in the loops.
  ~EventLoopGroup();
  EventLoopGroup(const EventLoopGroup&) = delete;
  EventLoopGroup& operator=(const EventLoopGroup&) = delete;

  // The first loop: for the listener and other long-lived housekeeping.
  asio::io_context& context() { return *loops_.front().context; }
  // The loops in turn: one for each new connection.
  asio::io_context& nextContext();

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
        : context(std::move(ownContext)), work(asio::make_work_guard(*context)) {}
    std::unique_ptr<LoopContext> context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
  };

  std::vector<Loop> loops_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace velto
