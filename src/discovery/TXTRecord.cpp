/*
 * Writes and reads length-prefixed entries in a byte vector. `append` adds to the end without
 * looking for an earlier entry of the same key, and `value` walks from the front, so the first of
 * two equal keys wins.
 */
#include "discovery/TXTRecord.hpp"

#include <algorithm>

#include "kit/Text.hpp"

namespace velto {
namespace {

bool sameKey(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void TXTRecord::append(Bytes& record, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=";
  // The key "n" and its "=" leave 253 bytes for the value. A key of 254 bytes or more leaves none,
  // and the resize below then keeps the length within one byte.
  const auto room = maxEntryBytes > entry.size() ? maxEntryBytes - entry.size() : 0;
  entry += Text::prefixWithinBytes(value, room);
  entry.resize(std::min(entry.size(), maxEntryBytes));
  record.push_back(static_cast<std::uint8_t>(entry.size()));
  record.insert(record.end(), entry.begin(), entry.end());
}

std::optional<std::string> TXTRecord::value(const Bytes& record, std::string_view key) {
  for (std::size_t at = 0; at < record.size();) {
    const std::size_t length = record[at];
    if (at + 1 + length > record.size()) break;
    const std::string_view entry(reinterpret_cast<const char*>(record.data()) + at + 1, length);
    // Moves on by at least one byte, so an empty entry cannot stall the loop.
    at += 1 + length;
    const auto equals = entry.find('=');
    if (!sameKey(entry.substr(0, equals), key)) continue;
    if (equals == std::string_view::npos) return std::nullopt;
    return std::string(entry.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace velto
