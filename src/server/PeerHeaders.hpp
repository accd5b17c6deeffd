#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "https/RequestContext.hpp"

namespace velto {

// The device id that a request claims: its first "X-Velto-Id" value, lowercased; none without
// the header.
std::optional<std::string> claimedID(const RequestContext& context);
// The token that a request shows: that of its first "Authorization" header, of the Bearer
// scheme (the scheme in any case), with the blanks around it dropped.
std::optional<std::string> bearerToken(const RequestContext& context);

// Who a request says it comes from: read once per request by the route table and handed to
// the routes that authenticate it.
struct PeerClaim {
  std::optional<std::string> id;     // as `claimedID`
  std::optional<std::string> token;  // as `bearerToken`
};
PeerClaim peerClaim(const RequestContext& context);

}  // namespace velto
