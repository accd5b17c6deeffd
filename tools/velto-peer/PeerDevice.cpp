#include "PeerDevice.hpp"

#include <unistd.h>

#include <iostream>

namespace velto::peer {

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux";
  return name;
}

DeviceIdentity loadIdentity(SecretStore& secrets) {
  try {
    return DeviceIdentity::loadOrCreate(secrets);
  } catch (const std::exception& error) {
    std::cerr << "velto-peer: cannot keep the identity (" << error.what() << "); using a new one\n";
    return DeviceIdentity::generate(Date::now());
  }
}

}  // namespace velto::peer
