#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/RequestContext.hpp"

namespace velto {

// ASCII letters in lower case, every other byte as it is. Device, transfer and clipboard item
// ids are ASCII, so this is the case folding under which they compare.
std::string asciiLowercase(std::string_view text);

// The device id that a request claims: its first "X-Velto-Id" value, lowercased; none without
// the header.
std::optional<std::string> claimedID(const RequestContext& context);

}  // namespace velto
