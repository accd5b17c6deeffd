/*
 * Answers from the first source that has a say: the override, the environment, then the desktop
 * setting. The desktop is asked at most once, by a process started from the first call that gets
 * that far; the answer reaches later calls through a shared flag.
 */
#include "ui/design/animation/ReduceMotion.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace velto {
namespace {

std::optional<bool> overridden;
bool desktopSetting = false;
bool asked = false;

// gsettings answers in a few milliseconds, but the GUI thread never waits for a program.
void askDesktop() {
  // Set before the early return, so a missing program is not searched for again at each call.
  asked = true;
  const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (gsettings.isEmpty() || QCoreApplication::instance() == nullptr) return;
  auto* process = new QProcess(QCoreApplication::instance());
  QObject::connect(process, &QProcess::finished, process, [process](int code, QProcess::ExitStatus status) {
    // A failed run leaves the setting alone. The comparison inverts the answer: animations "false"
    // means reduced motion is true.
    if (status == QProcess::NormalExit && code == 0)
      desktopSetting = process->readAllStandardOutput().trimmed() == "false";
    process->deleteLater();
  });
  // A process that fails to start never emits finished, so it is also released here.
  QObject::connect(process, &QProcess::errorOccurred, process, [process] { process->deleteLater(); });
  process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                             QStringLiteral("enable-animations")});
}

}  // namespace

bool ReduceMotion::enabled() {
  if (overridden) return *overridden;
  // Read once, at the first call without an override; values other than "1" and "0" leave the
  // choice to the desktop.
  static const std::optional<bool> fromEnvironment = [] {
    const QByteArray value = qgetenv("VELTO_REDUCE_MOTION");
    if (value == "1") return std::optional(true);
    if (value == "0") return std::optional(false);
    return std::optional<bool>();
  }();
  if (fromEnvironment) return *fromEnvironment;
  if (!asked) askDesktop();
  return desktopSetting;
}

void ReduceMotion::setOverride(std::optional<bool> on) { overridden = on; }

}  // namespace velto
