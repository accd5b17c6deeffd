/*
 * Draws a text capsule whose height comes from the font alone, centred in a widget that sizeHint()
 * may make taller.
 */
#include "ui/design/controls/VeChip.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr int chipSidePadding = 12;
constexpr int verticalPadding = 6;
constexpr int chipMinimumHeight = 32;
}  // namespace

VeChip::VeChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setFont(textFont(TextStyle::footnote, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VeChip::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * chipSidePadding,
          std::max(chipMinimumHeight, int(std::ceil(metrics.height())) + 2 * verticalPadding)};
}

void VeChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A disabled chip looks the same pressed or not.
  if (!isEnabled()) painter.setOpacity(0.45);
  else if (isDown()) painter.setOpacity(0.7);
  // With a font 16 high the capsule is 16 + 12 = 28 while the widget is 32, so 2 pixels stay clear
  // above and below. They still take clicks, because hitButton() is not overridden.
  const qreal capsuleHeight = std::ceil(QFontMetricsF(font()).height()) + 2 * verticalPadding;
  const QRectF capsule(0, (height() - capsuleHeight) / 2, width(), capsuleHeight);
  painter.fillPath(paint::capsule(capsule), Theme::color(ColorToken::veAccentSoft));
  painter.setFont(font());
  painter.setPen(Theme::color(ColorToken::veAccent));
  painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine,
                   paint::elided(text(), font(), capsule.width() - 2 * chipSidePadding, Qt::ElideRight));
}

}  // namespace velto
