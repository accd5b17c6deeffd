#pragma once

#include <span>
#include <string>

#include "kit/ClipboardItem.hpp"

namespace velto {

// The content hash of a clipboard item, identical on every peer: SHA-256 over each
// representation's fields in list order, each field written as its byte length (unsigned
// 64-bit big-endian) and its bytes; 64 lowercase hexadecimal digits. Ids, times and rep ids
// stay out, so the same content captured twice hashes alike.
struct ClipboardHash {
  static std::string compute(std::span<const ClipRep> reps);
};

}  // namespace velto
