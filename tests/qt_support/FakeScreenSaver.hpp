#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>

namespace velto::testing {

// A screen saver on a test's session bus: org.freedesktop.ScreenSaver at
// /org/freedesktop/ScreenSaver, or GNOME's org.gnome.ScreenSaver at /org/gnome/ScreenSaver.
// Answers GetActive and emits ActiveChanged when the test changes the state.
class FakeScreenSaver final : public QDBusVirtualObject {
  Q_OBJECT
 public:
  enum class Kind { freedesktop, gnome };

  FakeScreenSaver(QDBusConnection bus, Kind kind = Kind::freedesktop, bool active = false);
  ~FakeScreenSaver() override;

  void setActive(bool active);
  bool active() const { return active_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection bus_;
  QString service_;
  QString path_;
  bool active_;
};

}  // namespace velto::testing
