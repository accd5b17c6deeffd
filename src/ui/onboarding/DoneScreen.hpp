#pragma once

#include <QWidget>

#include "ui/onboarding/OnboardingHost.hpp"

namespace velto {

class VeSwitch;

// The last step: where to find Velto (the host's tips) and the clipboard-sync switch with its
// note. The switch writes through the host at once; nothing else is stored here.
class DoneScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DoneScreen(const OnboardingHost& host, QWidget* parent = nullptr);

  VeSwitch& clipboardSwitch() const { return *switch_; }

 private:
  VeSwitch* switch_;
};

}  // namespace velto
