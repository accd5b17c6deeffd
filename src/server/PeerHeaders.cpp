#include "server/PeerHeaders.hpp"

#include "kit/VeltoHeader.hpp"
#include "platform/Ascii.hpp"

namespace velto {

std::optional<std::string> claimedID(const RequestContext& context) {
  const auto value = context.head.header(VeltoHeader::id);
  if (!value) return std::nullopt;
  // Device ids are ASCII: this is the case folding under which they compare.
  return Ascii::lowercase(*value);
}

}  // namespace velto
