#pragma once

#include <functional>

#include <QWidget>

namespace velto {

class CodeMatchAnimation;
class OnboardingButton;

// The pairing step: the code animation, what pairing is, and "Pair a device now", which calls
// `onPair` on every click.
class ConnectScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectScreen(std::function<void()> onPair, QWidget* parent = nullptr);

  CodeMatchAnimation& animation() const { return *animation_; }
  OnboardingButton& pairButton() const { return *pair_; }

 private:
  CodeMatchAnimation* animation_;
  OnboardingButton* pair_;
};

}  // namespace velto
