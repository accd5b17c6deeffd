// Qt's own clipboard in a Wayland program (Qt's wayland platform, without data-control), for
// the tests of PlatformClipboard on a compositor:
//
//   velto_qt_wayland_clipboard [--window] TEXT
//
// prints "limit: " and what the clipboard says it cannot watch ("none" when nothing), puts TEXT
// on the clipboard, prints "written", then "took: yes" or "took: no" as the clipboard tells once
// the compositor has had the write, and keeps serving the clipboard until it is stopped. With
// --window it first shows a window with the app id "velto-clipboard-window" and writes once
// that window has the focus, as the application does when the user works in one of its windows.
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>

#include "platform/qt/PlatformClipboard.hpp"

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void writeAndTell(velto::PlatformClipboard& clipboard, const char* text) {
  auto mime = std::make_unique<QMimeData>();
  mime->setText(QString::fromUtf8(text));
  const int written = clipboard.write(std::move(mime));
  say("written");
  // Asked once the compositor has had the write: what other programs paste then is its answer.
  QGuiApplication::sync();
  clipboard.whenWritten(written, [](bool took) { say(took ? "took: yes" : "took: no"); });
}

}  // namespace

int main(int argc, char** argv) {
  const bool withWindow = argc == 3 && std::strcmp(argv[1], "--window") == 0;
  if (argc != 2 && !withWindow) return 2;
  const char* text = argv[argc - 1];
  qputenv("QT_QPA_PLATFORM", "wayland");
  QGuiApplication::setDesktopFileName("velto-clipboard-window");
  QGuiApplication application(argc, argv);
  velto::PlatformClipboard clipboard;
  const auto limit = clipboard.watchLimit();
  std::printf("limit: %s\n", limit ? limit->c_str() : "none");
  std::fflush(stdout);

  QRasterWindow window;
  bool written = false;
  if (withWindow) {
    window.resize(200, 100);
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, &window, [&](QWindow* focused) {
      if (!focused || std::exchange(written, true)) return;
      writeAndTell(clipboard, text);
    });
    window.show();
  } else {
    writeAndTell(clipboard, text);
  }
  return QGuiApplication::exec();
}
