/*
 * Sets up the progress store with the full list of steps, tells an earlier user by known devices
 * or the mere presence of stored recents, and keeps the latest flow to show.
 */
#include "app/MacOnboarding.hpp"

#include <vector>

#include "core/VeltoCore.hpp"

namespace velto {

MacOnboarding::MacOnboarding(std::shared_ptr<UserDefaults> defaults)
    : store_(std::move(defaults),
             std::vector<OnboardingStep>(OnboardingSteps::allCases.begin(), OnboardingSteps::allCases.end())) {}

bool MacOnboarding::isExistingUser(const VeltoCore& core, const UserDefaults& defaults) {
  return !core.knownDevices().get().empty() || defaults.contains("velto.recents");
}

void MacOnboarding::show(MacModel&, OnboardingFlow flow) { shown_ = std::move(flow); }

}  // namespace velto
