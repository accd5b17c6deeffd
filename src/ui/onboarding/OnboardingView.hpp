#pragma once

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "kit/Onboarding.hpp"
#include "ui/onboarding/OnboardingHost.hpp"
#include "ui/onboarding/PermissionRow.hpp"

class QScrollArea;
class QVBoxLayout;

namespace velto {

class OnboardingButton;
class PageDots;
class VeTextButton;

// The onboarding window's content: Back and Skip above, the current step's screen, and the page
// dots with the primary button below; only the screen scrolls when the window is too short. It
// stores the step the user is on after every change of step and the finished version on Skip
// or on the last step's button; what finishing does beyond that is the host's onFinish.
class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  // Without a store the flow works the same and nothing is stored.
  OnboardingView(OnboardingHost host, OnboardingFlow flow, OnboardingStore* store, QWidget* parent = nullptr);

  const OnboardingFlow& flow() const { return flow_; }
  const PermissionChecklist& checklist() const { return checklist_->get(); }
  QWidget* screen() const { return screen_; }
  // What scrolls the screen when the window is too short for it.
  QScrollArea& stepArea() const { return *stepArea_; }
  VeTextButton& backButton() const { return *back_; }
  VeTextButton& skipButton() const { return *skip_; }
  OnboardingButton& primaryButton() const { return *primary_; }
  PageDots& dots() const { return *dots_; }
  bool transitioning() const { return transition_.state() == QAbstractAnimation::Running; }

  void goBack();
  void skip();
  // Continue, or on the last step finish: what the primary button and Return do.
  void primary();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class StepHolder;

  void finish();
  // Replaces the screen with the current step's; `animated` plays the transition.
  void showStep(bool animated);
  QWidget* makeScreen();
  void placeScreen();
  // The holder at the room's size, or taller (and the room scrolls) when the screen needs more.
  void fitHolder();
  void stepChanged(std::optional<OnboardingStep> before);

  OnboardingHost host_;
  OnboardingFlow flow_;
  OnboardingStore* store_;
  ChecklistBinding checklist_;
  VeTextButton* back_;
  VeTextButton* skip_;
  QScrollArea* stepArea_;
  StepHolder* holder_;
  QVBoxLayout* footer_;
  PageDots* dots_;
  OnboardingButton* primary_;
  QPointer<QWidget> screen_;
  QPixmap outgoing_;
  QPixmap incoming_;
  QVariantAnimation transition_;
};

}  // namespace velto
