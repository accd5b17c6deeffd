#pragma once

#include <memory>

#include <QWidget>

#include "kit/Onboarding.hpp"
#include "runtime/Observable.hpp"
#include "ui/onboarding/OnboardingHost.hpp"

namespace velto {

class OnboardingButton;
class SettingsRowHint;
class VeText;
class VeTextButton;

// The flow's permission checklist, shared by the flow and its permission rows. Work that a row
// starts (a request and the check after it) holds it, so it still writes when the row is gone.
using ChecklistBinding = std::shared_ptr<Observable<PermissionChecklist>>;

// One permission's card: its state, where it is changed, and the buttons that fit the state.
// It follows the checklist.
class PermissionRow : public QWidget {
  Q_OBJECT
 public:
  PermissionRow(OnboardingPermission permission, ChecklistBinding checklist, QWidget* parent = nullptr);

  // The row's state: the checklist's, unknown without a row.
  PermissionState state() const;
  QString detailText() const;
  // The primary button's action: request, open the settings, or nothing.
  void act();

  OnboardingButton& primaryButton() const { return *primary_; }
  OnboardingButton& confirmButton() const { return *confirm_; }
  VeTextButton& skipButton() const { return *skip_; }
  SettingsRowHint* settingsHint() const { return settingsHint_; }
  VeText& hintText() const { return *hint_; }
  // Whether the buttons are stacked because a row of them does not fit.
  bool buttonsStacked() const;
  // A request runs and its answer is not in yet.
  bool requesting() const { return requesting_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  OnboardingPermission permission_;
  ChecklistBinding checklist_;
  VeText* title_;
  VeText* detail_;
  SettingsRowHint* settingsHint_ = nullptr;
  VeText* hint_;
  QWidget* buttons_;
  OnboardingButton* primary_;
  OnboardingButton* confirm_;
  VeTextButton* skip_;
  Subscription subscription_;
  bool requesting_ = false;
};

}  // namespace velto
