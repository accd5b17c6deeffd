#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace velto {

// Completion token for an awaited operation that hands back its error with its results in a
// tuple instead of throwing it: failures of sockets and timers are expected, not exceptional.
inline constexpr auto useTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace velto
