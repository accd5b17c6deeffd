/*
 * Hashes an endpoint over the same five fields that its defaulted equality compares, so equal
 * endpoints hash alike; a field that equality ignores must not be mixed in.
 */
#include "kit/ServiceEndpoint.hpp"

#include "kit/Hashing.hpp"

std::size_t std::hash<velto::ServiceEndpoint>::operator()(const velto::ServiceEndpoint& value) const noexcept {
  std::size_t seed = 0;
  velto::hashMix(seed, std::hash<std::string>{}(value.name));
  velto::hashMix(seed, std::hash<std::string>{}(value.type));
  velto::hashMix(seed, std::hash<std::string>{}(value.domain));
  velto::hashMix(seed, std::hash<std::int32_t>{}(value.interfaceIndex));
  velto::hashMix(seed, static_cast<std::size_t>(value.protocol));
  return seed;
}
