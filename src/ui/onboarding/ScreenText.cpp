/*
 * Wraps a title and a line to the widget's width, measuring them in heightForWidth() with the same
 * fonts, gap and line limit that paintEvent() draws with, so a change to one must be made in the
 * other.
 */
#include "ui/onboarding/ScreenText.hpp"

#include <cmath>

#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr int textGap = 8;
// A line limit far above what such texts need, so that wrapping is not cut short.
constexpr int anyLines = 1000;

QFont titleFont() { return textFont(TextStyle::title2, QFont::Bold); }
QFont lineFont() { return textFont(TextStyle::body); }

}  // namespace

ScreenText::ScreenText(const QString& title, const QString& line, QWidget* parent)
    : QWidget(parent), title_(title), line_(line) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(title);
  setAccessibleDescription(line);
}

// 440 is only the preferred width; at other widths a layout asks heightForWidth().
QSize ScreenText::sizeHint() const { return {440, heightForWidth(440)}; }

int ScreenText::heightForWidth(int width) const {
  const qreal title = paint::layoutLines(title_, titleFont(), width, anyLines).height();
  const qreal line = paint::layoutLines(line_, lineFont(), width, anyLines).height();
  // Rounded up so that the last line is not clipped: 26.4 + 8 + 38.5 = 72.9 gives 73.
  return int(std::ceil(title + textGap + line));
}

void ScreenText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const paint::TextLines title = paint::layoutLines(title_, titleFont(), width(), anyLines);
  const paint::TextLines line = paint::layoutLines(line_, lineFont(), width(), anyLines);
  painter.setFont(titleFont());
  painter.setPen(Theme::color(ColorToken::veInk));
  paint::drawLines(painter, QRectF(0, 0, width(), title.height()), title, Qt::AlignHCenter);
  painter.setFont(lineFont());
  painter.setPen(Theme::color(ColorToken::veMuted));
  paint::drawLines(painter, QRectF(0, title.height() + textGap, width(), line.height()), line, Qt::AlignHCenter);
}

}  // namespace velto
