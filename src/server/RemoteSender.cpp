/*
 * Names a peer for display, its authenticated record before its own claim.
 */
#include "server/RemoteSender.hpp"

namespace velto {

std::string RemoteSender::displayName() const {
  if (known) return known->displayName();
  return name.empty() ? std::string("Unknown device") : name;
}

}  // namespace velto
