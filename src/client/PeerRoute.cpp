#include "client/PeerRoute.hpp"

#include "kit/VeltoHeader.hpp"

namespace velto {

std::optional<std::string> PeerRoute::url(const HostPort& at, std::string_view path) {
  auto base = at.baseURL();
  if (!base) return std::nullopt;
  return *base + "/" + std::string(path);
}

std::string PeerRoute::segment(std::string_view text) {
  // The same escaping as the device name's header. Ids reach here decoded from JSON, which
  // holds only UTF-8, so the encoding always exists.
  return VeltoHeader::encodeName(text);
}

}  // namespace velto
