#include "https/AfterWrite.hpp"

namespace velto {
namespace {

// The work travels into the frame by value, so the action may outlive whatever made it.
asio::awaitable<void> run(std::function<void(bool)> work, bool written) {
  work(written);
  co_return;
}

}  // namespace

std::function<asio::awaitable<void>(bool written)> afterWriteDoing(std::function<void(bool written)> work) {
  return [work = std::move(work)](bool written) { return run(work, written); };
}

}  // namespace velto
