#include "app/VeltoApplication.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QDBusConnection>
#include <QPainter>
#include <QSvgRenderer>

#include <spdlog/spdlog.h>

#include "app/MacModel.hpp"
#include "app/clipboard/MacClipboardSync.hpp"
#include "app/windows/MacShellWindows.hpp"
#include "app/SingleInstance.hpp"
#include "app/TrayIcon.hpp"
#include "core/ReceiverModel.hpp"
#include "core/VeltoCore.hpp"
#include "discovery/AvahiDiscovery.hpp"
#include "platform/Logging.hpp"
#include "platform/qt/DesktopClipboard.hpp"
#include "platform/qt/DesktopWorkspace.hpp"
#include "platform/qt/DialogFilePicker.hpp"
#include "platform/qt/Notifier.hpp"
#include "platform/qt/PasteAccess.hpp"
#include "platform/qt/SecureInputProbe.hpp"
#include "platform/qt/SessionMonitor.hpp"
#include "platform/qt/StopSignals.hpp"
#include "platform/qt/Updater.hpp"
#include "platform/qt/X11IdleSource.hpp"
#include "platform/qt/XdgAutostartLoginItem.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"
#include "ui/QtMainExecutor.hpp"

namespace velto {
namespace {

spdlog::logger& appLog() { return Logging::category("app"); }

// Qt's own messages go to Velto's log with everything else.
void routeQtMessages() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    auto& qt = Logging::category("qt");
    const auto text = message.toStdString();
    switch (type) {
      case QtDebugMsg: qt.debug("{}", text); break;
      case QtInfoMsg: qt.info("{}", text); break;
      case QtWarningMsg: qt.warn("{}", text); break;
      case QtCriticalMsg:
      case QtFatalMsg: qt.error("{}", text); break;
    }
  });
}

// The notifications name the theme's icon, and carry the application's own picture for when
// the program runs uninstalled.
Notifier::Options notifierOptions() {
  Notifier::Options options;
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QSvgRenderer(QStringLiteral(":/velto/velto.svg")).render(&painter);
  painter.end();
  options.image = image;
  return options;
}

// Everything the running application is made of, in the order it is built (and the reverse
// of the order it goes): the main executor first and last.
class RunningApplication {
 public:
  RunningApplication()
      : runtime_(main_.executor(), clock_, pool_),
        discovery_(runtime_),
        core_(runtime_, discovery_, VeltoCore::Stores::shared()),
        clipboard_(DesktopClipboard::make(MacClipboardSync::neverSync())),
        notifier_(QDBusConnection::sessionBus(), notifierOptions()),
        model_(core_, DesktopServices{*clipboard_, session_, idle_, secureInput_, pasteAccess_, notifier_, workspace_,
                                      filePicker_, loginItem_, UserDefaults::standard(), {}}),
        windows_(model_, TrayIcon::hostAvailable(), [] { QCoreApplication::quit(); }),
        tray_(model_.receiver().isAdvertising(),
              {[this] { windows_.togglePopover(); }, [this] { windows_.openPopover(); },
               [] { QCoreApplication::quit(); }}) {
    model_.setWindows(&windows_);
  }
  // The event loop has ended (SIGTERM, SIGINT, SIGHUP, "Quit Velto"): the store writes still
  // queued (a pairing just made, a device edit, a setting) are made before anything goes.
  ~RunningApplication() { finish(); }
  RunningApplication(const RunningApplication&) = delete;
  RunningApplication& operator=(const RunningApplication&) = delete;

  void launch() {
    model_.launch();
    windows_.launched();
    // Without a tray (stock GNOME has none) the popover is the application's window.
    if (!TrayIcon::hostAvailable()) windows_.openPopover();
  }
  ShellWindows& windows() { return windows_; }
  // The store writes still queued are made, within a limit, so that a hanging keyring cannot
  // keep the program from ending.
  void finish() { core_.finishStoreWrites(VeltoCore::quitWriteLimit); }

 private:
  QtMainExecutor main_;
  SystemClock clock_;
  BlockingPool pool_;
  Runtime runtime_;
  AvahiDiscovery discovery_;
  VeltoCore core_;
  std::unique_ptr<Clipboard> clipboard_;
  SessionMonitor session_;
  X11IdleSource idle_;
  NoSecureInputProbe secureInput_;
  UnrestrictedPasteAccess pasteAccess_;
  Notifier notifier_;
  DesktopWorkspace workspace_;
  DialogFilePicker filePicker_;
  XdgAutostartLoginItem loginItem_;
  MacModel model_;
  MacShellWindows windows_;
  TrayIcon tray_;
};

// The X server going away (a session's end) makes Qt's xcb platform, or Xlib, call exit()
// from inside the event loop: the loop never returns to `main`. The program then ends the
// way a quit does, through `finish`, from the handler that exit() runs.
RunningApplication* endingWithExit = nullptr;

void finishAtExit() {
  if (RunningApplication* running = std::exchange(endingWithExit, nullptr)) {
    appLog().warn("ending without leaving the event loop (the display went away?): finishing the store writes");
    running->finish();
  }
}

constexpr const char* usage =
    "Usage: velto [--help | --version]\n"
    "\n"
    "Velto sends files, links, text and the clipboard between your devices on the same local\n"
    "network. It runs in the desktop's tray (or as a window where there is none); a second start\n"
    "brings the running one forward. Qt's own options (-platform, -display) are also taken.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the program's version\n";

}  // namespace

std::optional<int> VeltoApplication::answerCommandLine(int argc, char** argv) {
  // Qt's own options, which QApplication takes from the same command line; those in the first
  // list take a value, as the next argument or after "=". Qt reads "--name" as "-name" too.
  static const std::set<std::string_view> qtWithValue{
      "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
      "qwindowtitle", "session", "display", "name", "title", "visual", "geometry", "style", "stylesheet",
      "qmljsdebugger"};
  static const std::set<std::string_view> qtAlone{"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};
  const auto refuse = [](const char* what, const char* argument) {
    std::fprintf(stderr, "velto: %s \"%s\" (see velto --help)\n", what, argument);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("velto %s\n", VELTO_VERSION);
      return 0;
    }
    if (argument.size() < 2 || argument.front() != '-') return refuse("unexpected argument", argv[i]);
    std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
    const auto equals = name.find('=');
    const bool valueGiven = equals != std::string_view::npos;
    name = name.substr(0, equals);
    if (qtWithValue.contains(name)) {
      if (!valueGiven && ++i == argc) return refuse("option needs a value:", argv[i - 1]);
    } else if (!qtAlone.contains(name) || valueGiven) {
      return refuse("unknown option", argv[i]);
    }
  }
  return std::nullopt;
}

int VeltoApplication::main(int argc, char** argv) {
  // Answered, or refused, before anything starts: no window, no receiver.
  if (const auto answered = answerCommandLine(argc, argv)) return *answered;
  // The windows are X11 ones wherever XWayland runs (the drop shelf needs X11), unless the user
  // chose a platform; in a Wayland session the clipboard is watched through the compositor's
  // data-control where it offers it (DesktopClipboard), else through XWayland.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication::setApplicationName(QStringLiteral("Velto"));
  // The settings' footer shows it.
  QApplication::setApplicationVersion(QStringLiteral(VELTO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("velto"));
  QApplication application(argc, argv);
  routeQtMessages();
  // Closing the Recent or settings window leaves the tray application running.
  QApplication::setQuitOnLastWindowClosed(false);

  SingleInstance instance(QDBusConnection::sessionBus());
  switch (instance.claim()) {
    case SingleInstance::Claim::running:
      std::fprintf(stderr, "Velto is already running; it has been brought forward.\n");
      return 0;
    case SingleInstance::Claim::unresponsive:
      std::fprintf(stderr, "Velto is already running but does not answer; try again in a moment.\n");
      return 1;
    case SingleInstance::Claim::noBus:
      appLog().warn("no session bus: a second Velto could start beside this one");
      break;
    case SingleInstance::Claim::first:
      break;
  }

  StopSignals stopSignals;
  std::unique_ptr<RunningApplication> running;
  try {
    running = std::make_unique<RunningApplication>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Velto could not start: %s\n", error.what());
    return 1;
  }
  QObject::connect(&instance, &SingleInstance::activated, [&] { running->windows().openPopover(); });
  static const bool registered = std::atexit(finishAtExit) == 0;
  if (!registered) appLog().warn("cannot finish the store writes if the display goes away");
  endingWithExit = running.get();
  running->launch();
  const int status = QApplication::exec();
  endingWithExit = nullptr;
  running.reset();
  return status;
}

}  // namespace velto
