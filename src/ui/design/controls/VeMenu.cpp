/*
 * Styles a menu through one style sheet built in the constructor, and cuts the widget to the same
 * corner radius each time it is resized.
 */
#include "ui/design/controls/VeMenu.hpp"

#include <QPainterPath>
#include <QRegion>

#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

// As #AARRGGBB, which style sheets accept, so a translucent colour keeps its alpha.
QString css(ColorToken token) { return Theme::color(token).name(QColor::HexArgb); }

}  // namespace

// The colours are written into the sheet here, once per menu. Each arg() fills the lowest numbers
// left, so the order of the chain must follow %1 to %6.
VeMenu::VeMenu(QWidget* parent) : QMenu(parent) {
  setFont(textFont(TextStyle::body));
  // Drawn by the style sheet alone: Fusion's frame and checkmark column would show through.
  setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 5px; }"
                               "QMenu::item { padding: 5px 14px; border-radius: 5px; background: transparent; }"
                               "QMenu::item:selected { background: %5; color: %2; }"
                               "QMenu::item:disabled { color: %6; }"
                               "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
                    .arg(css(ColorToken::veSurface), css(ColorToken::veInk), css(ColorToken::veLine))
                    .arg(cornerRadius)
                    .arg(css(ColorToken::veAccentSoft), css(ColorToken::veMuted)));
}

void VeMenu::resizeEvent(QResizeEvent* event) {
  QMenu::resizeEvent(event);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

}  // namespace velto
