#include "server/PeerHeaders.hpp"

#include "kit/VeltoHeader.hpp"

namespace velto {

std::string asciiLowercase(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::optional<std::string> claimedID(const RequestContext& context) {
  const auto value = context.head.header(VeltoHeader::id);
  if (!value) return std::nullopt;
  return asciiLowercase(*value);
}

}  // namespace velto
