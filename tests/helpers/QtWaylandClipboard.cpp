// Qt's own clipboard in a Wayland program (Qt's wayland platform, without data-control), for
// the tests of PlatformClipboard on a compositor:
//
//   velto_qt_wayland_clipboard TEXT
//
// prints "limit: " and what the clipboard says it cannot watch ("none" when nothing), puts TEXT
// on the clipboard, prints "took: yes" or "took: no" as the clipboard tells once the compositor
// has had the write, and keeps serving the clipboard until it is stopped.
#include <cstdio>
#include <memory>

#include <QGuiApplication>
#include <QMimeData>

#include "platform/qt/PlatformClipboard.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qputenv("QT_QPA_PLATFORM", "wayland");
  QGuiApplication application(argc, argv);
  velto::PlatformClipboard clipboard;
  const auto limit = clipboard.watchLimit();
  std::printf("limit: %s\n", limit ? limit->c_str() : "none");
  std::fflush(stdout);

  auto mime = std::make_unique<QMimeData>();
  mime->setText(QString::fromUtf8(argv[1]));
  const int written = clipboard.write(std::move(mime));
  // Asked once the compositor has had the write: what other programs paste then is its answer.
  QGuiApplication::sync();
  clipboard.whenWritten(written, [](bool took) {
    std::printf("took: %s\n", took ? "yes" : "no");
    std::fflush(stdout);
  });
  return QGuiApplication::exec();
}
