/*
 * Adds up an offer's item sizes, saturating at the maximum.
 */
#include "server/OfferPrompt.hpp"

#include <algorithm>
#include <limits>

namespace velto {

std::int64_t OfferPrompt::totalSize() const {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  std::int64_t total = 0;
  for (const auto& item : items) {
    const auto size = std::max<std::int64_t>(item.size.value_or(0), 0);
    // Compared before adding, since signed overflow is undefined; negative sizes already count 0.
    if (size > max - total) return max;
    total += size;
  }
  return total;
}

}  // namespace velto
