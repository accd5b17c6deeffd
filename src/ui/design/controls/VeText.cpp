/*
 * Paints plain text and reports the size it needs, with linesFor() as the one source of line
 * breaks for painting, height and visibleLines(), so that they agree. Setters that can change the
 * size go through textChanged(), which refreshes the accessible name, the layout and the picture;
 * colour, elision and alignment just repaint.
 */
#include "ui/design/controls/VeText.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Painting.hpp"

namespace velto {

VeText::VeText(const QString& text, const QFont& font, ColorToken color, QWidget* parent)
    : QWidget(parent), color_(color) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleRole(this, QAccessible::StaticText);
  setText(text);
}

void VeText::setText(const QString& text) {
  // The name is still empty on the constructor's call, so even an empty text goes on to
  // textChanged() there.
  if (text == text_ && !accessibleName().isEmpty()) return;
  text_ = text;
  textChanged();
}

void VeText::setColor(ColorToken color) {
  color_ = color;
  update();
}

void VeText::setMaxLines(int lines) {
  maxLines_ = lines;
  textChanged();
}

void VeText::setElideMode(Qt::TextElideMode mode) {
  elideMode_ = mode;
  update();
}

void VeText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void VeText::setMinimumTextHeight(int height) {
  minimumTextHeight_ = height;
  textChanged();
}

void VeText::setHeading(bool heading) { setAccessibleRole(this, heading ? QAccessible::Heading : QAccessible::StaticText); }

void VeText::textChanged() {
  setAccessibleName(text_);
  updateGeometry();
  update();
}

QStringList VeText::linesFor(qreal width) const {
  if (text_.isEmpty()) return {};
  if (maxLines_ == 1) return {paint::elided(text_, font(), width, elideMode_)};
  // With no limit set, 10000 lines is the cap.
  return paint::layoutLines(text_, font(), width, maxLines_ > 0 ? maxLines_ : 10000).lines;
}

QStringList VeText::visibleLines() const { return linesFor(width()); }

int VeText::heightForWidth(int width) const {
  const qreal lineHeight = std::ceil(QFontMetricsF(font()).lineSpacing());
  // Empty text has no lines but still takes the height of one. Three lines at a spacing of 15.2
  // take 3 * 16 = 48.
  const int lines = std::max<qsizetype>(1, linesFor(width).size());
  return std::max(minimumTextHeight_, int(std::ceil(lines * lineHeight)));
}

bool VeText::hasHeightForWidth() const { return maxLines_ != 1; }

QSize VeText::sizeHint() const {
  // Line breaks count as spaces, so the natural width is that of the whole text on one line. Text
  // that may wrap is capped: 500 wide asks for 320 and the height it needs at 320.
  QString flat = text_;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(flat))) + 1;
  const int width = maxLines_ == 1 ? natural : std::min(natural, 320);
  return {width, heightForWidth(width)};
}

QSize VeText::minimumSizeHint() const {
  const int width = std::min(sizeHint().width(), 24);
  // Wrapping text takes its height at the hinted width, since breaking it at 24 would demand a
  // very tall minimum.
  return {width, heightForWidth(maxLines_ == 1 ? width : sizeHint().width())};
}

void VeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(Theme::color(color_));
  paint::TextLines lines;
  lines.lineHeight = std::ceil(QFontMetricsF(font()).lineSpacing());
  lines.lines = linesFor(width());
  paint::drawLines(painter, rect(), lines, alignment_);
}

void VeText::changeEvent(QEvent* event) {
  // A new font changes the line height and the breaks, so the layout must ask for the size again.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace velto
