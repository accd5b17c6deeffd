#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

namespace velto {

class Notifier;

// Update checks. The framework behind an implementation checks on its own schedule, shows an
// update that it finds while the application is in focus in its own window, and reports the
// others here, which turns them into a notification and an install row (availableVersion).
class Updater : public QObject {
  Q_OBJECT
 public:
  // Notifications of background finds go to `notifier` (none: no notification).
  explicit Updater(Notifier* notifier, QObject* parent = nullptr);

  // The version of an update found in the background and not yet attended to.
  const std::optional<QString>& availableVersion() const { return availableVersion_; }
  // Whether a check can start now ("Check for Updates…" is disabled otherwise).
  virtual bool canCheckForUpdates() const = 0;
  // A check that the user started.
  virtual void checkForUpdates() = 0;

 signals:
  void availableVersionChanged();

 protected:
  // The framework's reports. `willShow`: the framework shows the update in its own window.
  void updateFound(const QString& version, bool willShow, bool userInitiated);
  void updateAttended();    // the user has attended to the update
  void updateSessionEnded();  // the update process is about to end

 private:
  void setAvailableVersion(std::optional<QString> version);

  QPointer<Notifier> notifier_;
  std::optional<QString> availableVersion_;
};

// Debian's packages are updated by apt: there is nothing to check, no update row shows and
// "Check for Updates…" stays disabled.
class NullUpdater final : public Updater {
  Q_OBJECT
 public:
  explicit NullUpdater(QObject* parent = nullptr) : Updater(nullptr, parent) {}
  bool canCheckForUpdates() const override { return false; }
  void checkForUpdates() override {}
};

}  // namespace velto
