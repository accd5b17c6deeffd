#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velto {

// Receive policy for paired devices: let offers through, or ask the user.
enum class KnownPolicy { autoAccept, ask };
// Receive policy for devices that are not paired: ask the user, or refuse.
enum class UnknownPolicy { ask, onlyMine };

struct KnownPolicies {
  static constexpr std::array<KnownPolicy, 2> allCases{KnownPolicy::autoAccept, KnownPolicy::ask};
};
struct UnknownPolicies {
  static constexpr std::array<UnknownPolicy, 2> allCases{UnknownPolicy::ask, UnknownPolicy::onlyMine};
};

// Raw values "auto"/"ask" and "ask"/"onlyMine", matched exactly.
std::optional<KnownPolicy> knownPolicyFromRaw(std::string_view raw);
std::optional<UnknownPolicy> unknownPolicyFromRaw(std::string_view raw);
std::string_view rawValue(KnownPolicy policy);
std::string_view rawValue(UnknownPolicy policy);

}  // namespace velto
