#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace velto {

// Learns that the peer of a TCP connection has gone, closing its side or resetting the
// connection, without reading from the socket: whatever the peer sent before it went stays
// unread. A connection whose reader has stopped (a request waits for its answer, and what
// came behind it waits for its turn) still hears its peer go.
struct PeerCloseWatch {
  // Returns true once the peer has closed its sending side or the connection was reset or
  // failed; false when cancelled (through the awaiting coroutine) or when the socket cannot
  // be watched. Runs on the socket's executor, which must be run by one thread.
  static asio::awaitable<bool> wait(asio::ip::tcp::socket& socket);
};

}  // namespace velto
