#pragma once

#include <optional>
#include <string>

#include "kit/DeviceIdentity.hpp"
#include "platform/SecretStore.hpp"

namespace velto::peer {

// This machine's name, the device name when none is stored ("Linux" when it has none).
std::string hostName();
// The identity kept in `secrets`, made there the first time. A store that cannot be read now (a
// locked keyring, one that cannot be reached) may hold the identity: a new one would change this
// device's id and break its pairings, so this says why in one line and gives none.
std::optional<DeviceIdentity> loadIdentity(SecretStore& secrets);

}  // namespace velto::peer
