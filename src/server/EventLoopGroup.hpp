#pragma once

#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace velto {

// The threads on which the receiver's sockets, TLS, parsing and request handling run. The
// program's composition root makes one and keeps it for the life of every receiver on it.
class EventLoopGroup {
 public:
  explicit EventLoopGroup(unsigned threads = defaultThreadCount());
  // Stops the threads, joins them and drops whatever still waits in the loop.
  ~EventLoopGroup();
  EventLoopGroup(const EventLoopGroup&) = delete;
  EventLoopGroup& operator=(const EventLoopGroup&) = delete;

  asio::io_context& context() { return context_; }

  static unsigned defaultThreadCount();

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace velto
