/*
 * Wraps the identity store and the platform's host name for the tool: a failure while loading the
 * identity becomes a message on standard error and an empty optional, so callers test the result
 * instead of catching exceptions.
 */
#include "PeerDevice.hpp"

#include <iostream>

#include "platform/HostName.hpp"
#include "platform/KeychainStore.hpp"

namespace velto::peer {

std::string hostName() { return HostName::current(); }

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
