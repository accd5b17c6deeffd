#include "kit/DeviceName.hpp"

#include "kit/Text.hpp"

namespace velto {

std::string DeviceName::capped(std::string_view name) {
  // Called at each keystroke: a name of at most 100 bytes has at most 100 characters, and
  // needs no look at where its characters end.
  if (name.size() <= maxCharacters && Text::isValidUTF8(name)) return std::string(name);
  const std::string text = Text::prefixCharacters(Text::repairUTF8(name), maxCharacters);
  return std::string(Text::prefixWithinBytes(text, maxBytes));
}

std::string DeviceName::fromPeer(std::string_view name) {
  const std::string text = Text::prefixCharacters(Text::withoutControls(name), maxCharacters);
  return std::string(Text::prefixWithinBytes(text, maxBytes));
}

}  // namespace velto
