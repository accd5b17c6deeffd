#pragma once

#include <memory>
#include <optional>

#include "kit/Onboarding.hpp"
#include "platform/UserDefaults.hpp"

namespace velto {

class MacModel;
class VeltoCore;

// The owner of the onboarding window and of the onboarding's stored progress. The window
// itself is not built yet: showing it records the flow that it would show.
class MacOnboarding {
 public:
  // The progress lives in the application's own settings; every onboarding step is offered.
  explicit MacOnboarding(std::shared_ptr<UserDefaults> defaults);

  // Someone who used Velto before onboarding existed: paired devices, or recent items.
  static bool isExistingUser(const VeltoCore& core, const UserDefaults& defaults);

  OnboardingStore& store() { return store_; }
  const OnboardingStore& store() const { return store_; }

  void show(MacModel& model, OnboardingFlow flow);
  const std::optional<OnboardingFlow>& shownFlow() const { return shown_; }

 private:
  OnboardingStore store_;
  std::optional<OnboardingFlow> shown_;
};

}  // namespace velto
