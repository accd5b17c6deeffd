#pragma once

#include <cstddef>

namespace velto {

// What the receiver's listener counts now: the connections open, those of them still in
// their TLS handshake, and the bound of open connections in force.
struct ConnectionCounts {
  std::size_t open = 0;
  std::size_t handshaking = 0;
  std::size_t bound = 0;
};

}  // namespace velto
