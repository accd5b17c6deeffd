// Pixel probes of the gallery's cells: what the design fixes about rings, outlines, dimming
// and the progress bar's smallest fill.
#include <QImage>
#include <QtMath>

#include <gtest/gtest.h>

#include "ui/devices/DeviceTile.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

QImage cell(const QString& name) {
  const QString path = QStringLiteral(VELTO_GALLERY_DIR "/cells/") + name + QStringLiteral(".png");
  QImage image(path);
  EXPECT_FALSE(image.isNull()) << "missing gallery cell " << path.toStdString() << " (run the ui.gallery test first)";
  return image.convertToFormat(QImage::Format_RGB32);
}

// The ring's gold and orange are warm: far more red than blue. The backgrounds and the grey
// glyph disc are not.
bool warm(QColor color) { return color.red() - color.blue() > 80; }

// The tile's glyph area is 68 wide, 12 from its left edge and 2 from its top; the ring runs
// along the area's edge. `turn` is the share of a full turn clockwise from 12 o'clock.
QColor onRing(const QImage& tile, double turn) {
  const QPointF centre(12 + 34, 2 + 34);
  const double radius = 34 - 0.5;
  const double angle = turn * 2 * M_PI;
  const QPoint point = (centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle))).toPoint();
  return tile.pixelColor(point);
}

TEST(Pixels, RingStartsAtTheTopAndRunsClockwise) {
  for (const char* scheme : {"light", "dark"}) {
    SCOPED_TRACE(scheme);
    const QImage zero = cell(QStringLiteral("tile-%1-sending-0").arg(QLatin1String(scheme)));
    const QImage half = cell(QStringLiteral("tile-%1-sending-0-5").arg(QLatin1String(scheme)));
    const QImage full = cell(QStringLiteral("tile-%1-sending-1").arg(QLatin1String(scheme)));
    const QImage idle = cell(QStringLiteral("tile-%1-ready").arg(QLatin1String(scheme)));
    ASSERT_FALSE(zero.isNull() || half.isNull() || full.isNull() || idle.isNull());
    // At 0 the ring still shows its 2 % just clockwise of 12 o'clock, and nothing further on.
    EXPECT_TRUE(warm(onRing(zero, 0.01)));
    EXPECT_FALSE(warm(onRing(zero, 0.06)));
    EXPECT_FALSE(warm(onRing(zero, 0.94)));
    // Half: the right side, from the top down to the bottom.
    for (double turn : {0.05, 0.25, 0.45}) EXPECT_TRUE(warm(onRing(half, turn))) << turn;
    for (double turn : {0.55, 0.75, 0.95}) EXPECT_FALSE(warm(onRing(half, turn))) << turn;
    for (double turn = 0; turn < 1; turn += 0.05) EXPECT_TRUE(warm(onRing(full, turn))) << turn;
    for (double turn = 0; turn < 1; turn += 0.125) EXPECT_FALSE(warm(onRing(idle, turn))) << turn;
    // The gradient turns with the ring: gold just after 12 o'clock, orange just before it.
    const QColor start = onRing(full, 0.03);
    const QColor end = onRing(full, 0.97);
    EXPECT_GT(start.green(), 160) << start.name().toStdString();
    EXPECT_LT(end.green(), 135) << end.name().toStdString();
  }
}

TEST(Pixels, UnpairedGlyphHasADashedOutlineAndNoFill) {
  // The glyph sheet pads each 64-wide glyph by 8.
  const QPointF centre(8 + 32, 8 + 32);
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    const QString name = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
    const QImage unpaired = cell(QStringLiteral("glyph-%1-windows-unpaired").arg(name));
    const QImage paired = cell(QStringLiteral("glyph-%1-windows-paired").arg(name));
    ASSERT_FALSE(unpaired.isNull() || paired.isNull());
    const QColor background = Theme::color(ColorToken::veBackground, scheme);
    const QColor outline = Theme::color(ColorToken::veLineStrong, scheme);
    auto near = [](QColor a, QColor b, int tolerance) {
      return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
             std::abs(a.blue() - b.blue()) <= tolerance;
    };
    int drawn = 0, gaps = 0;
    for (int step = 0; step < 360; ++step) {
      const double angle = step * M_PI / 180;
      const QPoint point = (centre + QPointF(31.25 * std::cos(angle), 31.25 * std::sin(angle))).toPoint();
      const QColor color = unpaired.pixelColor(point);
      if (near(color, outline, 40)) ++drawn;
      if (near(color, background, 6)) ++gaps;
    }
    EXPECT_GT(drawn, 90) << name.toStdString();
    EXPECT_GT(gaps, 60) << name.toStdString();
    // Inside the outline, away from the symbol: the background, where a paired glyph has its disc.
    const QPoint inside = (centre + QPointF(-22, 14)).toPoint();
    EXPECT_TRUE(near(unpaired.pixelColor(inside), background, 2)) << name.toStdString();
    EXPECT_TRUE(near(paired.pixelColor(inside), Theme::color(ColorToken::veSurface2, scheme), 2)) << name.toStdString();
  }
}

TEST(Pixels, DisabledPrimaryButtonIsDrawnAtPointFourFive) {
  for (const char* scheme : {"light", "dark"}) {
    SCOPED_TRACE(scheme);
    const QImage enabled = cell(QStringLiteral("buttons-%1-primary-enabled").arg(QLatin1String(scheme)));
    const QImage disabled = cell(QStringLiteral("buttons-%1-primary-disabled").arg(QLatin1String(scheme)));
    const QImage disabledPressed = cell(QStringLiteral("buttons-%1-primary-disabled-pressed").arg(QLatin1String(scheme)));
    ASSERT_FALSE(enabled.isNull() || disabled.isNull() || disabledPressed.isNull());
    const QColor background = enabled.pixelColor(2, 2);
    // Points on the gradient, clear of the label and the border.
    for (QPoint point : {QPoint(30, 20), QPoint(60, 40), QPoint(230, 16)}) {
      const QColor full = enabled.pixelColor(point);
      for (const QImage* dimmed : {&disabled, &disabledPressed}) {
        const QColor shown = dimmed->pixelColor(point);
        auto expected = [&](int back, int front) { return back + 0.45 * (front - back); };
        EXPECT_NEAR(shown.red(), expected(background.red(), full.red()), 3) << point.x();
        EXPECT_NEAR(shown.green(), expected(background.green(), full.green()), 3) << point.x();
        EXPECT_NEAR(shown.blue(), expected(background.blue(), full.blue()), 3) << point.x();
      }
    }
  }
}

TEST(Pixels, ProgressBarFillsAtLeastSix) {
  // The bar sits 8 from the cell's edges, 6 high.
  const QImage zero = cell(QStringLiteral("progress-light-bar-0"));
  const QImage half = cell(QStringLiteral("progress-light-bar-0-5"));
  ASSERT_FALSE(zero.isNull() || half.isNull());
  const int y = 8 + 3;
  EXPECT_TRUE(warm(zero.pixelColor(8 + 3, y)));
  EXPECT_FALSE(warm(zero.pixelColor(8 + 8, y)));
  const int width = half.width() - 16;
  EXPECT_TRUE(warm(half.pixelColor(8 + width / 2 - 4, y)));
  EXPECT_FALSE(warm(half.pixelColor(8 + width / 2 + 5, y)));
}

}  // namespace
}  // namespace velto
