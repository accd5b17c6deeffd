/*
 * Adds up the file sizes a peer declares when a transfer is made, and later divides the bytes
 * counted so far by that total; both sums go through one saturating addition.
 */
#include "core/IncomingTransfer.hpp"

#include <algorithm>
#include <limits>

namespace velto {
namespace {

// A sum of counts that a peer states, where a negative count adds nothing.
std::int64_t addClamped(std::int64_t sum, std::int64_t count) {
  if (count <= 0) return sum;
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  // Comparing with `most - sum` keeps the check itself from overflowing: with `sum` at `most - 5`,
  // a count of 10 gives `most`.
  return count > most - sum ? most : sum + count;
}

}  // namespace

IncomingTransfer IncomingTransfer::make(std::string senderName, const std::vector<OfferItem>& items) {
  IncomingTransfer transfer;
  transfer.senderName = std::move(senderName);
  for (const auto& item : items)
    if (item.kind == OfferItemKind::file && item.size) transfer.total = addClamped(transfer.total, *item.size);
  return transfer;
}

double IncomingTransfer::fraction() const {
  if (total <= 0) return 0;
  std::int64_t sum = 0;
  for (const auto& [item, count] : received) sum = addClamped(sum, count);
  return std::clamp(static_cast<double>(sum) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace velto
