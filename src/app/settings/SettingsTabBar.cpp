/*
 * Paints a QTabBar entirely by itself, with a symbol over each label, while the base class keeps
 * handling clicks, the current index and the label texts. The symbols live in a list beside the
 * base's tabs and are matched to them by index.
 */
#include "app/settings/SettingsTabBar.hpp"

#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr int tabWidth = 88;
constexpr int tabHeight = 54;
constexpr qreal symbolSize = 20;

}  // namespace

SettingsTabBar::SettingsTabBar(QWidget* parent) : QTabBar(parent) {
  setDrawBase(false);
  setExpanding(false);
  setFont(textFont(TextStyle::caption, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
}

// Hides QTabBar's own addTab(), which is not virtual. Tabs have to be added through this one, at
// the end, or the symbols shift against the labels.
void SettingsTabBar::addTab(const QString& symbol, const QString& label) {
  symbols_.append(symbol);
  QTabBar::addTab(label);
}

QSize SettingsTabBar::tabSizeHint(int) const { return {tabWidth, tabHeight}; }

void SettingsTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Theme::color(ColorToken::veBackground));
  for (int index = 0; index < count(); ++index) {
    // An 88 by 54 tab leaves a box of 82 by 46. The symbol's point lies 19 pixels below the tab's
    // top, and the label starts at 32 with 18 pixels of height left.
    const QRectF tab = QRectF(tabRect(index)).adjusted(3, 4, -3, -4);
    const bool selected = index == currentIndex();
    if (selected) painter.fillPath(paint::continuousRoundedRect(tab, 8), Theme::color(ColorToken::veAccentSoft));
    const QColor color = Theme::color(selected ? ColorToken::veAccent : ColorToken::veMuted);
    Symbols::paint(painter, symbols_.value(index), Symbols::box(QPointF(tab.center().x(), tab.top() + 15), symbolSize),
                   color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(tab.left(), tab.top() + 28, tab.width(), tab.height() - 28), Qt::AlignHCenter | Qt::AlignTop,
                     tabText(index));
  }
}

}  // namespace velto
