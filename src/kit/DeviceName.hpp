#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// Device names between devices. A receiver keeps the first 100 characters of the name a peer
// sends, so this device sends no more; and since a character may hold any number of
// combining marks, also no more bytes than keep the percent-encoded "X-Velto-Name" header (3
// bytes for each) far inside every head limit.
struct DeviceName {
  static constexpr std::size_t maxCharacters = 100;
  static constexpr std::size_t maxBytes = 1024;

  // This device's name as it is typed, stored and sent: its first 100 characters, whole ones
  // within 1,024 bytes of valid UTF-8.
  static std::string capped(std::string_view name);
  // A name another device sent (a header, a pairing body, an announcement), as it is shown and
  // stored: valid UTF-8 without control or format characters (`Text::withoutControls`: no line
  // breaks, no bidirectional overrides), its first 100 characters, whole ones within 1,024
  // bytes: one character may carry any number of combining marks.
  static std::string fromPeer(std::string_view name);
};

}  // namespace velto
