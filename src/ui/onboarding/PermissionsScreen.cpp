#include "ui/onboarding/PermissionsScreen.hpp"

#include <memory>

#include <QGuiApplication>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/onboarding/ScreenText.hpp"

namespace velto {
namespace {

// One step of a recheck: the permission at `index` and then the ones after it. A walk that
// began with a guard stops once the guard is gone.
void checkFrom(std::shared_ptr<const std::vector<OnboardingPermission>> permissions, ChecklistBinding checklist,
               std::size_t index, QPointer<QObject> alive, bool guarded) {
  while (index < permissions->size() && !(*permissions)[index].readable) ++index;
  if (index >= permissions->size() || (guarded && !alive)) return;
  const OnboardingPermission& permission = (*permissions)[index];
  permission.runCheck([permissions, checklist, index, alive, guarded, id = permission.id](PermissionState state) {
    if (guarded && !alive) return;
    checklist->update([&](PermissionChecklist& list) { list.update(id, state); });
    checkFrom(permissions, checklist, index + 1, alive, guarded);
  });
}

}  // namespace

PermissionsScreen::PermissionsScreen(std::vector<OnboardingPermission> permissions, ChecklistBinding checklist,
                                     QWidget* parent)
    : QWidget(parent), permissions_(std::move(permissions)), checklist_(std::move(checklist)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);
  layout->addStretch(1);
  layout->addWidget(new ScreenText(QStringLiteral("A few permissions"),
                                   QStringLiteral("So Velto can find your devices and tell you when something arrives.")));
  auto* list = new QVBoxLayout;
  list->setSpacing(10);
  for (const OnboardingPermission& permission : permissions_) {
    auto* row = new PermissionRow(permission, checklist_);
    rows_.push_back(row);
    list->addWidget(row);
  }
  layout->addLayout(list);
  layout->addStretch(1);

  // Coming back from the desktop's settings makes the application active again. These walks
  // run to their end even when the screen goes meanwhile: the checklist outlives it.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) recheck(permissions_, checklist_);
  });
}

void PermissionsScreen::recheck(const std::vector<OnboardingPermission>& permissions, const ChecklistBinding& checklist,
                                QPointer<QObject> alive) {
  const bool guarded = !alive.isNull();
  checkFrom(std::make_shared<const std::vector<OnboardingPermission>>(permissions), checklist, 0, alive, guarded);
}

void PermissionsScreen::recheck() { recheck(permissions_, checklist_, this); }

void PermissionsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) recheck();
}

}  // namespace velto
