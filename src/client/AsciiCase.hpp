#pragma once

#include <string>
#include <string_view>

namespace velto {

// ASCII letters changed in case, every other byte left as it is: for device ids, file-name
// extensions and UUIDs, never for text that people read.
struct AsciiCase {
  static std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  static std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
};

}  // namespace velto
