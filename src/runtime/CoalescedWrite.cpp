#include "runtime/CoalescedWrite.hpp"

#include <exception>
#include <utility>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {

CoalescedWrite::CoalescedWrite(BlockingPool& pool, std::chrono::milliseconds settle) : pool_(pool), settle_(settle) {}

CoalescedWrite::~CoalescedWrite() { wait(); }

void CoalescedWrite::write(Job job) {
  std::unique_lock lock(state_->lock);
  if (!state_->next) state_->due = std::chrono::steady_clock::now() + settle_;
  state_->next = std::move(job);
  if (state_->running) return;
  state_->running = true;
  lock.unlock();
  try {
    pool_.submit([state = state_](std::stop_token) { drain(state); });
  } catch (const std::exception& error) {
    // No thread for it (the process is out of memory or threads): the job waits for the next
    // write or `wait`, and nobody waits for a drain that never comes.
    Logging::category("store").warn("a write waits for a thread: {}", error.what());
    lock.lock();
    state_->running = false;
    state_->changed.notify_all();
  }
}

void CoalescedWrite::wait() {
  std::unique_lock lock(state_->lock);
  ++state_->waiters;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return !state_->running; });
  // A write that found no thread for it is made here.
  if (state_->next) {
    state_->running = true;
    lock.unlock();
    drain(state_);
    lock.lock();
  }
  --state_->waiters;
}

void CoalescedWrite::drain(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->lock);
  while (state->next) {
    state->changed.wait_until(lock, state->due, [&] { return state->waiters > 0; });
    auto job = std::move(*state->next);
    state->next.reset();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      Logging::category("store").warn("a write failed: {}", error.what());
    } catch (...) {
      Logging::category("store").warn("a write failed");
    }
    lock.lock();
  }
  state->running = false;
  state->changed.notify_all();
}

}  // namespace velto
