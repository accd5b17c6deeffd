/*
 * Turns a named style into a font by looking up its size and weight; every font made here goes
 * through systemFont, which alone sets the families and antialiasing.
 */
#include "ui/design/TextStyle.hpp"

#include <QStringList>

namespace velto {

int pixelSize(TextStyle style) {
  switch (style) {
    case TextStyle::title2: return 18;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 12;
    case TextStyle::footnote: return 11;
    case TextStyle::caption: return 11;
    case TextStyle::caption2: return 10;
  }
  return 13;
}

QFont systemFont(qreal pixels, QFont::Weight weight) {
  QFont font;
  font.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
  // QFont accepts only pixel sizes above zero, so 0.3, which rounds to 0, becomes 1.
  font.setPixelSize(qMax(1, qRound(pixels)));
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QFont textFont(TextStyle style) {
  return textFont(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont textFont(TextStyle style, QFont::Weight weight) { return systemFont(pixelSize(style), weight); }

QFont VeMetrics::rowFont() {
  // Built once, at the first call; later calls copy it.
  static const QFont font = textFont(TextStyle::body);
  return font;
}

}  // namespace velto
