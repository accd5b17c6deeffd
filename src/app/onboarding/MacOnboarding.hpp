#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "kit/Onboarding.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/onboarding/OnboardingHost.hpp"

namespace velto {

class MacModel;
class OnboardingView;
class VeltoCore;

// The owner of the onboarding window and of the onboarding's stored progress. One window at a
// time: a second show() brings the open one forward and keeps its flow. Every close of the
// window, finishing, skipping or the window manager's close button, tells the model, which
// works out again whether onboarding is pending.
class MacOnboarding {
 public:
  static constexpr int windowWidth = 560;
  static constexpr int windowHeight = 680;

  // The progress lives in the application's own settings; every onboarding step is offered.
  explicit MacOnboarding(std::shared_ptr<UserDefaults> defaults);
  ~MacOnboarding();
  MacOnboarding(const MacOnboarding&) = delete;
  MacOnboarding& operator=(const MacOnboarding&) = delete;

  // Someone who used Velto before onboarding existed: paired devices, or recent items.
  static bool isExistingUser(const VeltoCore& core, const UserDefaults& defaults);

  OnboardingStore& store() { return store_; }
  const OnboardingStore& store() const { return store_; }

  void show(MacModel& model, OnboardingFlow flow);
  // The open window and its view; none while no window is open.
  QWidget* window() const { return window_; }
  OnboardingView* view() const;

  // What the onboarding screens reach of this desktop: the notification and local-network
  // rows, the tips, the clipboard switch, pairing, and `onFinish` after finishing or skipping.
  static OnboardingHost host(MacModel& model, std::function<void()> onFinish);

 private:
  OnboardingStore store_;
  QPointer<QWidget> window_;
};

}  // namespace velto
