#include "kit/DeviceName.hpp"

#include "kit/Text.hpp"

namespace velto {

std::string DeviceName::capped(std::string_view name) {
  const std::string text = Text::prefixCharacters(Text::repairUTF8(name), maxCharacters);
  return std::string(Text::prefixWithinBytes(text, maxBytes));
}

std::string DeviceName::fromPeer(std::string_view name) {
  return Text::prefixCharacters(Text::withoutControls(name), maxCharacters);
}

}  // namespace velto
