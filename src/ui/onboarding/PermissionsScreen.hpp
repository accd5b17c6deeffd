#pragma once

#include <vector>

#include <QPointer>
#include <QWidget>

#include "ui/onboarding/OnboardingHost.hpp"
#include "ui/onboarding/PermissionRow.hpp"

namespace velto {

// The permissions step: one row per permission. It reads every readable permission again when
// it is shown and whenever the application becomes active, so that a permission just allowed
// in the desktop's settings turns done without a click.
class PermissionsScreen : public QWidget {
  Q_OBJECT
 public:
  PermissionsScreen(std::vector<OnboardingPermission> permissions, ChecklistBinding checklist, QWidget* parent = nullptr);

  // Reads the readable permissions one after the other and writes each state to the
  // checklist. `alive` ends the walk early when it goes (none: the walk runs to its end).
  static void recheck(const std::vector<OnboardingPermission>& permissions, const ChecklistBinding& checklist,
                      QPointer<QObject> alive = {});
  void recheck();

  const std::vector<PermissionRow*>& rows() const { return rows_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<OnboardingPermission> permissions_;
  ChecklistBinding checklist_;
  std::vector<PermissionRow*> rows_;
};

}  // namespace velto
