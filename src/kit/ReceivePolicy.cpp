/*
 * Converts the receive policies to and from their text; parsing searches `allCases` through
 * `rawValue`, so each spelling is written once and unmatched text gives no policy.
 */
#include "kit/ReceivePolicy.hpp"

namespace velto {

std::optional<KnownPolicy> knownPolicyFromRaw(std::string_view raw) {
  for (auto policy : KnownPolicies::allCases)
    if (rawValue(policy) == raw) return policy;
  return std::nullopt;
}

std::optional<UnknownPolicy> unknownPolicyFromRaw(std::string_view raw) {
  for (auto policy : UnknownPolicies::allCases)
    if (rawValue(policy) == raw) return policy;
  return std::nullopt;
}

// Every value but `autoAccept` becomes "ask", so a further enumerator needs a case of its own
// here.
std::string_view rawValue(KnownPolicy policy) { return policy == KnownPolicy::autoAccept ? "auto" : "ask"; }

std::string_view rawValue(UnknownPolicy policy) { return policy == UnknownPolicy::ask ? "ask" : "onlyMine"; }

}  // namespace velto
