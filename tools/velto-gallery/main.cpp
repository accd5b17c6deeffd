// velto-gallery FOLDER: renders every view in each of its states, light and dark, into one PNG
// contact sheet per view (FOLDER/<view>.png) and one PNG per state and scheme
// (FOLDER/cells/<view>-<light|dark>-<state>.png) for the pixel tests; the tray application's windows
// go to FOLDER/app/ the same way, and velto-share's sheet to FOLDER/share/.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "AppScenes.hpp"
#include "ContactSheet.hpp"
#include "ShareScenes.hpp"
#include "World.hpp"

namespace {

constexpr const char* usage =
    "usage: velto-gallery FOLDER\n"
    "Renders every view, light and dark, into FOLDER/<view>.png and FOLDER/cells/, and the tray\n"
    "application's windows into FOLDER/app/.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return 2;
  }
  QApplication app(argc, argv);
  using namespace velto;
  gallery::prepareApplication();
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("cells"))) {
    std::fprintf(stderr, "velto-gallery: cannot create %s\n", argv[1]);
    return 1;
  }
  int written = 0;
  auto render = [&](const QDir& into, const std::vector<gallery::Sheet>& sheets) {
    for (const gallery::Sheet& sheet : sheets) {
      for (const gallery::Cell& cell : sheet.cells) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
          const QString name = sheet.name + QLatin1Char('-') +
                               (scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark")) +
                               QLatin1Char('-') + gallery::slug(cell.state) + QStringLiteral(".png");
          if (!gallery::renderCell(cell, scheme).save(into.filePath(QStringLiteral("cells/") + name))) return false;
        }
      }
      // Compressed to the limit: the sheets are kept in the repository as golden images.
      if (!gallery::renderSheet(sheet).save(into.filePath(sheet.name + QStringLiteral(".png")), "PNG", 0)) return false;
      ++written;
    }
    return true;
  };
  const QDir appFolder(folder.filePath(QStringLiteral("app")));
  if (!folder.mkpath(QStringLiteral("app/cells"))) {
    std::fprintf(stderr, "velto-gallery: cannot create %s/app\n", argv[1]);
    return 1;
  }
  const QDir shareFolder(folder.filePath(QStringLiteral("share")));
  if (!folder.mkpath(QStringLiteral("share/cells"))) {
    std::fprintf(stderr, "velto-gallery: cannot create %s/share\n", argv[1]);
    return 1;
  }
  const bool rendered = render(folder, gallery::sheets()) && render(appFolder, gallery::appSheets()) &&
                        render(shareFolder, gallery::shareSheets());
  gallery::World::removeFiles();
  if (!rendered) return 1;
  std::printf("velto-gallery: %d sheets in %s\n", written, argv[1]);
  return 0;
}
