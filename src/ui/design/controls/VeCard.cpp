/*
 * Paints a rounded, bordered surface behind whatever its owner puts in the content layout, which
 * sits on the card itself and pads by 16 until the owner sets other margins.
 */
#include "ui/design/controls/VeCard.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Painting.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

VeCard::VeCard(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius), content_(new QVBoxLayout(this)) {
  content_->setContentsMargins(16, 16, 16, 16);
  content_->setSpacing(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void VeCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();
  painter.fillPath(paint::continuousRoundedRect(area, radius_), Theme::color(ColorToken::veSurface));
  painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
  // The stroke runs inside the edge, so its radius is half a pixel smaller to follow the fill's
  // curve.
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(area, 1), radius_ - 0.5));
}

}  // namespace velto
