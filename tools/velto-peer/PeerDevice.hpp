#pragma once

#include <string>

#include "kit/DeviceIdentity.hpp"
#include "platform/SecretStore.hpp"

namespace velto::peer {

// This machine's name, the device name when none is stored ("Linux" when it has none).
std::string hostName();
// The identity kept in `secrets`, made there the first time; a fresh one for this run only
// (with a note on standard error) when it cannot be kept, as the application does.
DeviceIdentity loadIdentity(SecretStore& secrets);

}  // namespace velto::peer
