#pragma once

#include <QObject>

namespace velto {

// Whether the user's session is away (the system going to sleep, the screens blanked, the
// session switched away from) and whether the screen is locked. Both are answered at once,
// from state kept up to date by the system's signals.
class SessionState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Set by the latest of the sleep, screen and session reports; false at start.
  virtual bool asleep() const = 0;
  virtual bool screenLocked() const = 0;

 signals:
  // The flag changed; reports in arrival order, the most recent one deciding.
  void asleepChanged(bool asleep);
};

}  // namespace velto
