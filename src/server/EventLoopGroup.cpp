#include "server/EventLoopGroup.hpp"

#include <algorithm>

namespace velto {

EventLoopGroup::EventLoopGroup(unsigned threads)
    : context_(static_cast<int>(std::max(1u, threads))), work_(asio::make_work_guard(context_)) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { context_.run(); });
}

EventLoopGroup::~EventLoopGroup() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
}

unsigned EventLoopGroup::defaultThreadCount() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

}  // namespace velto
