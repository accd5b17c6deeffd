#include "PeerDevice.hpp"

#include <unistd.h>

#include <iostream>

#include "platform/KeychainStore.hpp"

namespace velto::peer {

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux";
  return name;
}

std::optional<DeviceIdentity> loadIdentity(SecretStore& secrets) {
  try {
    return DeviceIdentity::loadOrCreate(secrets);
  } catch (const KeychainError& error) {
    std::cerr << "velto-peer: cannot read or store the device identity (secret store error " << error.status()
              << "); if the keyring is locked or not running, unlock or start it and try again\n";
  } catch (const std::exception& error) {
    std::cerr << "velto-peer: cannot create the device identity: " << error.what() << "\n";
  }
  return std::nullopt;
}

}  // namespace velto::peer
