#pragma once

#include <functional>

#include <asio/awaitable.hpp>

namespace velto {

// An after-write action made of work that does not wait: it runs when the connection loop
// awaits the action, with whether the answer was written.
std::function<asio::awaitable<void>(bool written)> afterWriteDoing(std::function<void(bool written)> work);

}  // namespace velto
