#include "kit/NearbyDevice.hpp"

#include <string_view>

#include "kit/Hashing.hpp"

std::size_t std::hash<velto::NearbyDevice>::operator()(const velto::NearbyDevice& value) const noexcept {
  std::size_t seed = 0;
  velto::hashMix(seed, std::hash<std::string>{}(value.id));
  velto::hashMix(seed, std::hash<std::string>{}(value.name));
  velto::hashMix(seed, std::hash<std::string_view>{}(velto::rawValue(value.platform)));
  velto::hashMix(seed, std::hash<velto::ServiceEndpoint>{}(value.endpoint));
  return seed;
}
