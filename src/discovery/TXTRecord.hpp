#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace velto {

// DNS-SD TXT data (RFC 6763, section 6): a sequence of entries, each one byte of length and
// then up to 255 bytes "key=value" (or a bare "key").
struct TXTRecord {
  static constexpr std::size_t maxEntryBytes = 255;

  // Appends "key=value", cut to 255 bytes on a character boundary of the value, so that a peer
  // never reads a name that ends inside a character.
  static void append(Bytes& record, std::string_view key, std::string_view value);
  // The value of the first entry whose key equals `key`, ASCII case ignored as DNS-SD keys
  // are; none when no entry has that key, or the first that has it carries no "=". Data that
  // ends inside an entry counts up to that entry.
  static std::optional<std::string> value(const Bytes& record, std::string_view key);
};

}  // namespace velto
