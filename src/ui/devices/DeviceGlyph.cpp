/*
 * Draws a platform's symbol in a circle, with a filled disc for a known device and a dashed
 * outline for an unknown one. The static painting functions work on a caller's painter, and
 * DeviceCircle uses two of them for its own disc; the widget itself just calls paint() with its
 * stored values.
 */
#include "ui/devices/DeviceGlyph.hpp"

#include <QPainter>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

QString platformSymbol(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::ios: return QStringLiteral("iphone");
    case DevicePlatform::android: return QStringLiteral("candybarphone");
    case DevicePlatform::macos: return QStringLiteral("laptopcomputer");
    case DevicePlatform::windows: return QStringLiteral("pc");
  }
  // Reached by a value outside the enumeration, which then gets the same symbol as Windows.
  return QStringLiteral("pc");
}

DeviceGlyph::DeviceGlyph(DevicePlatform platform, bool known, int size, QWidget* parent)
    : QWidget(parent), platform_(platform), known_(known), size_(size) {
  setFixedSize(size, size);
  hideFromAccessibility(this);
}

void DeviceGlyph::setDevice(DevicePlatform platform, bool known) {
  platform_ = platform;
  known_ = known;
  // The size is fixed at construction and does not depend on the device, so a repaint is enough.
  update();
}

QSize DeviceGlyph::sizeHint() const { return {size_, size_}; }

// Nothing is filled, so a disc the caller painted beneath stays visible. The painter keeps the pen
// and brush set here; a caller that needs its own must set them again.
void DeviceGlyph::paintDashedOutline(QPainter& painter, const QRectF& square) {
  constexpr qreal width = 1.5;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(paint::dashedPen(Theme::color(ColorToken::veLineStrong), width, 4, 3, Qt::FlatCap));
  painter.drawEllipse(paint::strokeInside(square, width));
}

// The scale is the symbol's share of the square's width: 0.38 of 40 gives 15.2.
void DeviceGlyph::paintSymbol(QPainter& painter, const QRectF& square, DevicePlatform platform, qreal scale) {
  Symbols::paint(painter, platformSymbol(platform), Symbols::box(square.center(), square.width() * scale),
                 Theme::color(ColorToken::veInk));
}

void DeviceGlyph::paint(QPainter& painter, const QRectF& square, DevicePlatform platform, bool known) {
  // Saving and restoring keeps the pen, brush and render hint changes away from the caller's later
  // drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (known) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(ColorToken::veSurface2));
    painter.drawEllipse(square);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
    painter.drawEllipse(paint::strokeInside(square, 1));
  } else {
    paintDashedOutline(painter, square);
  }
  paintSymbol(painter, square, platform, 0.38);
  painter.restore();
}

void DeviceGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(0, 0, size_, size_), platform_, known_);
}

}  // namespace velto
