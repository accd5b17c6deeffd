// The gallery's contact sheets against the committed goldens in tests/ui/goldens. After a
// deliberate change of the views, rewrite the goldens with
//   VE_UPDATE_GOLDENS=1 ctest --test-dir build/debug -R 'ui\.gallery|Golden'
// and look at the new pictures before committing them.
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace velto {
namespace {

// A sheet matches when at most 0.5 % of its pixels differ by more than 16 in some channel.
constexpr double allowedShare = 0.005;
constexpr int channelTolerance = 16;

double differingShare(const QImage& a, const QImage& b) {
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (std::abs(qRed(rowA[x]) - qRed(rowB[x])) > channelTolerance ||
          std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) > channelTolerance ||
          std::abs(qBlue(rowA[x]) - qBlue(rowB[x])) > channelTolerance) {
        ++differing;
      }
    }
  }
  return double(differing) / (double(a.width()) * a.height());
}

TEST(Golden, GallerySheetsMatchTheGoldens) {
  const QDir gallery(QStringLiteral(VELTO_GALLERY_DIR));
  const QDir goldens(QStringLiteral(VELTO_GOLDEN_DIR));
  const bool update = qEnvironmentVariable("VE_UPDATE_GOLDENS") == QLatin1String("1");
  const QStringList sheets = gallery.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(sheets.isEmpty()) << "no sheets in " << VELTO_GALLERY_DIR << " (run the ui.gallery test first)";
  for (const QString& name : sheets) {
    SCOPED_TRACE(name.toStdString());
    if (update) {
      QFile::remove(goldens.filePath(name));
      ASSERT_TRUE(QFile::copy(gallery.filePath(name), goldens.filePath(name)));
      continue;
    }
    const QImage actual = QImage(gallery.filePath(name)).convertToFormat(QImage::Format_RGB32);
    const QImage golden = QImage(goldens.filePath(name)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull()) << "no golden for this sheet; make it with VE_UPDATE_GOLDENS=1";
    ASSERT_EQ(actual.size(), golden.size());
    EXPECT_LE(differingShare(actual, golden), allowedShare);
  }
  // A golden whose view the gallery no longer draws is stale.
  for (const QString& name : goldens.entryList({QStringLiteral("*.png")}, QDir::Files)) {
    EXPECT_TRUE(sheets.contains(name)) << "stale golden " << name.toStdString();
  }
}

}  // namespace
}  // namespace velto
