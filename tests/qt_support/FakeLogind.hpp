#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QVariantMap>

namespace velto::testing {

// logind (org.freedesktop.login1) on a second private bus that stands in for the system bus:
// the manager with GetSession, GetSessionByPID and PrepareForSleep, and one session ("31",
// also reachable as ".../session/auto") with the properties Id, Active and LockedHint.
class FakeLogind final : public QDBusVirtualObject {
  Q_OBJECT
 public:
  static constexpr const char* sessionPath = "/org/freedesktop/login1/session/_331";
  // How a property change is announced: with its value, or as invalidated only.
  enum class Announce { value, invalidation };

  explicit FakeLogind(QDBusConnection systemBus, bool lockedHint = false);
  ~FakeLogind() override;

  void prepareForSleep(bool sleeping);
  void setActive(bool active, Announce announce = Announce::value);
  void setLockedHint(bool locked, Announce announce = Announce::value);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void changed(const QString& name, Announce announce);
  QVariantMap properties() const;

  QDBusConnection bus_;
  bool active_ = true;
  bool lockedHint_;
};

}  // namespace velto::testing
