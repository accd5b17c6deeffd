// velto-gallery FOLDER: renders every view in each of its states, light and dark, into one PNG
// contact sheet per view (FOLDER/<view>.png) and one PNG per state and scheme
// (FOLDER/cells/<view>-<light|dark>-<state>.png) for the pixel tests.
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "ContactSheet.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velto-gallery FOLDER\n");
    return 2;
  }
  using namespace velto;
  gallery::prepareApplication();
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("cells"))) {
    std::fprintf(stderr, "velto-gallery: cannot create %s\n", argv[1]);
    return 1;
  }
  int written = 0;
  for (const gallery::Sheet& sheet : gallery::sheets()) {
    for (const gallery::Cell& cell : sheet.cells) {
      for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString name = sheet.name + QLatin1Char('-') +
                             (scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark")) +
                             QLatin1Char('-') + gallery::slug(cell.state) + QStringLiteral(".png");
        if (!gallery::renderCell(cell, scheme).save(folder.filePath(QStringLiteral("cells/") + name))) return 1;
      }
    }
    // Compressed to the limit: the sheets are kept in the repository as golden images.
    if (!gallery::renderSheet(sheet).save(folder.filePath(sheet.name + QStringLiteral(".png")), "PNG", 0)) return 1;
    ++written;
  }
  std::printf("velto-gallery: %d sheets in %s\n", written, argv[1]);
  return 0;
}
