#pragma once

#include <cstddef>
#include <string_view>

namespace velto {

// The token that a device issues to a peer at pairing. The peer presents it back in
// "Authorization: Bearer" on every later request.
struct BearerToken {
  static constexpr std::size_t maxBytes = 256;

  // Whether the token can travel in that header unchanged: 1 to `maxBytes` visible ASCII
  // characters. A space or a control character there would break every request that carries
  // it, so a token with one is not taken, nor presented.
  static bool isUsable(std::string_view token);
};

}  // namespace velto
