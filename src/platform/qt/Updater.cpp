/*
 * Keeps one optional version, set by background finds and cleared once the user attends to the
 * update or its session ends, and posts a notification for such finds while there is a notifier.
 */
#include "platform/qt/Updater.hpp"

#include "platform/qt/Notifier.hpp"

namespace velto {

Updater::Updater(Notifier* notifier, QObject* parent) : QObject(parent), notifier_(notifier) {}

void Updater::setAvailableVersion(std::optional<QString> version) {
  // Clearing twice, as when updateSessionEnded follows updateAttended, emits nothing the second
  // time.
  if (availableVersion_ == version) return;
  availableVersion_ = std::move(version);
  emit availableVersionChanged();
}

void Updater::updateFound(const QString& version, bool willShow, bool userInitiated) {
  if (willShow || userInitiated) return;
  setAvailableVersion(version);
  // Null also once the notifier has been destroyed (QPointer); the version is already set by then.
  if (!notifier_) return;
  notifier_->post(NotificationRequest{QStringLiteral("velto.update"), "Velto " + version + " is available",
                                      QStringLiteral("Click to see what's new and install it."), QString(),
                                      {{QStringLiteral("update"), QStringLiteral("1")}}});
}

void Updater::updateAttended() { setAvailableVersion(std::nullopt); }

void Updater::updateSessionEnded() { setAvailableVersion(std::nullopt); }

}  // namespace velto
