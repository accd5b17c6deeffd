/*
 * Runs one thread per event loop and hands the loops out in rotation; shutdown stops every loop
 * before joining the threads.
 */
#include "server/EventLoopGroup.hpp"

#include <algorithm>

namespace velto {

EventLoopGroup::EventLoopGroup(unsigned threads) {
  const unsigned count = std::max(1u, threads);
  loops_.reserve(count);
  // One thread per loop: the loop may skip the locking that a shared loop needs.
  for (unsigned i = 0; i < count; ++i) loops_.emplace_back(std::make_unique<LoopContext>(1));
  for (auto& loop : loops_) threads_.emplace_back([context = loop.context.get()] { context->run(); });
}

EventLoopGroup::~EventLoopGroup() {
  for (auto& loop : loops_) {
    loop.work.reset();
    loop.context->stop();
  }
  for (auto& thread : threads_) thread.join();
  // Only after every join, so that no thread still runs handlers while waiting work is destroyed.
  for (auto& loop : loops_) loop.context->dropWaitingWork();
}

asio::io_context& EventLoopGroup::nextContext() {
  return *loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()].context;
}

unsigned EventLoopGroup::defaultThreadCount() {
  // An unknown core count is reported as 0 and becomes 2; 16 becomes 4.
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

}  // namespace velto
