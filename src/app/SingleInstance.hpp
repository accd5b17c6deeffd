#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace velto {

// One Velto per user session: the first start takes a well-known name on the session bus and
// serves Activate() there; a later start finds the name taken, asks its owner to show itself
// and ends. Without two instances there are never two receivers, two clipboard watchers or two
// writers of the same files.
class SingleInstance final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.velto.Velto")
 public:
  static constexpr const char* serviceName = "org.velto.Velto";
  static constexpr const char* objectPath = "/org/velto/Velto";

  enum class Claim {
    first,     // this process holds the name
    running,   // another process holds it and was asked to show itself
    noBus,     // no session bus: nothing to claim, this process runs on its own
    unresponsive,  // another process holds it and does not answer
  };

  explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);

  // Takes the name, or asks its owner to show itself. When the owner does not answer (it is
  // ending), the name is tried once more.
  Claim claim();

 public slots:
  // Called by a later start over D-Bus.
  Q_SCRIPTABLE void Activate();

 signals:
  void activated();

 private:
  bool takeName();
  bool askOwnerToShow();

  QDBusConnection bus_;
};

}  // namespace velto
