/*
 * Checks the length first, then scans, stopping at the first byte outside '!' to '~'.
 */
#include "kit/BearerToken.hpp"

namespace velto {

bool BearerToken::isUsable(std::string_view token) {
  if (token.empty() || token.size() > maxBytes) return false;
  for (const char c : token)
    if (c < '!' || c > '~') return false;
  return true;
}

}  // namespace velto
