#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/qt/SessionState.hpp"

namespace velto {

// The session's state from logind on the system bus and the screen savers on the session bus:
// - asleep: logind's PrepareForSleep(true/false), the session's Active property turning
//   false/true, and a screen saver's ActiveChanged(true/false), the latest report deciding;
// - screen locked: the session's LockedHint, or an active screen saver
//   (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver).
// Every value is cached from signals and asynchronous reads, so no call blocks the GUI thread.
// A missing bus or service, or any error, counts as "not locked".
class SessionMonitor final : public SessionState {
  Q_OBJECT
 public:
  SessionMonitor(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);
  // On the system's buses.
  explicit SessionMonitor(QObject* parent = nullptr);

  bool asleep() const override { return asleep_; }
  bool screenLocked() const override { return lockedHint_ || freedesktopSaverActive_ || gnomeSaverActive_; }

 private slots:
  void onPrepareForSleep(bool sleeping);
  void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void onFreedesktopSaverChanged(bool active);
  void onGnomeSaverChanged(bool active);

 private:
  void report(bool asleep);
  void findSession();
  void readSessionProperty(const QString& name);
  void applySessionProperty(const QString& name, const QVariant& value, bool fromSignal);
  void watchScreenSaver(const QString& service, const QString& path, bool& active, const char* slot);

  QDBusConnection system_;
  QDBusConnection session_;
  QString sessionPath_;
  bool asleep_ = false;
  bool lockedHint_ = false;
  bool freedesktopSaverActive_ = false;
  bool gnomeSaverActive_ = false;
};

}  // namespace velto
