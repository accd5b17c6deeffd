#include "https/EventLoopGroup.hpp"

#include <pthread.h>

#include <algorithm>

namespace velto {

EventLoopGroup::EventLoopGroup(unsigned threads) {
  const unsigned count = std::max(1u, threads);
  loops_.reserve(count);
  // One thread per loop: the loop may skip the locking that a shared loop needs.
  for (unsigned i = 0; i < count; ++i) loops_.emplace_back(std::make_unique<LoopContext>(1));
  for (auto& loop : loops_)
    threads_.emplace_back([context = loop.context.get()] {
      ::pthread_setname_np(::pthread_self(), "velto-loop");
      context->run();
    });
}

EventLoopGroup::~EventLoopGroup() {
  for (auto& loop : loops_) {
    loop.work.reset();
    loop.context->stop();
  }
  for (auto& thread : threads_) thread.join();
  for (auto& loop : loops_) loop.context->dropWaitingWork();
}

EventLoopGroup::Lease EventLoopGroup::leastBusy() {
  // Among equals the first wins: connections that come one after another stay on the
  // listener's loop, with no hop to another thread and its caches warm; busy loops still
  // spread new connections over the others.
  Loop* best = &loops_.front();
  for (auto& loop : loops_) {
    if (loop.connections->load(std::memory_order_relaxed) < best->connections->load(std::memory_order_relaxed))
      best = &loop;
  }
  best->connections->fetch_add(1, std::memory_order_relaxed);
  return Lease(*best->context, *best->connections);
}

unsigned EventLoopGroup::defaultThreadCount() {
  // Connections keep to their loop, so only loops on cores of their own let several busy
  // connections use the machine.
  return std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
}

}  // namespace velto
