/*
 * Reads who a request says it is from its headers, without checking the claim: `handleUnpair`, for
 * one, passes both parts to the known devices' `authenticate`.
 */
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

std::optional<std::string> bearerToken(const RequestContext& context) {
  const auto value = context.head.header("Authorization");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // The first space ends the scheme: `bearer  abc` gives the token `abc`, its extra blank trimmed
  // below, while `Bearer` alone has no space and gives none.
  const auto space = text.find(' ');
  if (text.empty() || space == std::string_view::npos) return std::nullopt;
  const auto scheme = text.substr(0, space);
  const auto rest = text.substr(space + 1);
  if (rest.empty() || !Ascii::equalsIgnoringCase(scheme, "bearer")) return std::nullopt;
  return std::string(Ascii::trimmedBlanks(rest));
}

PeerClaim peerClaim(const RequestContext& context) { return PeerClaim{claimedID(context), bearerToken(context)}; }

}  // namespace velto
