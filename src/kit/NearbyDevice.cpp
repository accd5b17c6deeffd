/*
 * Flattens a peer's endpoints into one ordered list, and hashes the peer over the same fields that
 * its equality compares, so equal values hash alike.
 */
#include "kit/NearbyDevice.hpp"

#include <string_view>

#include "kit/Hashing.hpp"

std::vector<velto::ServiceEndpoint> velto::NearbyDevice::endpoints() const {
  std::vector<ServiceEndpoint> all{endpoint};
  all.insert(all.end(), otherEndpoints.begin(), otherEndpoints.end());
  return all;
}

std::size_t std::hash<velto::NearbyDevice>::operator()(const velto::NearbyDevice& value) const noexcept {
  std::size_t seed = 0;
  velto::hashMix(seed, std::hash<std::string>{}(value.id));
  velto::hashMix(seed, std::hash<std::string>{}(value.name));
  velto::hashMix(seed, std::hash<std::string_view>{}(velto::rawValue(value.platform)));
  // The same value as over `endpoints()`, without building its list.
  const std::hash<velto::ServiceEndpoint> hashEndpoint;
  velto::hashMix(seed, hashEndpoint(value.endpoint));
  // The list's length is not mixed in: a peer without further endpoints adds nothing to the seed
  // here.
  for (const auto& endpoint : value.otherEndpoints) velto::hashMix(seed, hashEndpoint(endpoint));
  return seed;
}
