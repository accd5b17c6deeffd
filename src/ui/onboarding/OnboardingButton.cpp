/*
 * Sizes and paints the button in its four styles, while the base class handles clicks and keys.
 * Pressing and releasing move the target of `press_`, whose changes trigger repaints; `pressed()`
 * turns that state into a share from 0 to 1, from which the drawn opacity and scale follow. The
 * size hints and the painting share the same font, padding and minimum height, so a change to one
 * of these must suit both.
 */
#include "ui/onboarding/OnboardingButton.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

// Every style in the body size: a permission row's chip sits beside its body-sized title and
// smaller detail, and is no larger than they are.
QFont labelFont() { return textFont(TextStyle::body, QFont::DemiBold); }

}  // namespace

OnboardingButton::OnboardingButton(const QString& text, OnboardingButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), press_(0, 120, QEasingCurve::OutCubic, this) {
  setText(text);
  // Stored as the widget's font because measuring and painting both read `font()`.
  setFont(labelFont());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  if (style == OnboardingButtonStyle::cta) {
    // The wide button takes the width it is offered and lets `heightForWidth` decide its height;
    // the other styles stay at their size hint.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  } else {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  connect(&press_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::pressed, this, [this] { press_.setTarget(1); });
  connect(this, &QAbstractButton::released, this, [this] { press_.setTarget(0); });
}

int OnboardingButton::sidePadding() const {
  switch (style_) {
    case OnboardingButtonStyle::cta: return 20;
    case OnboardingButtonStyle::chip: return 16;
    case OnboardingButtonStyle::outline: return 22;
    case OnboardingButtonStyle::outlineCompact: return 14;
  }
  return 16;
}

int OnboardingButton::minimumHeight() const {
  switch (style_) {
    case OnboardingButtonStyle::cta: return 54;
    case OnboardingButtonStyle::outline: return 44;
    case OnboardingButtonStyle::chip:
    case OnboardingButtonStyle::outlineCompact: break;
  }
  return 34;
}

QSize OnboardingButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  // Rounded up so that the label fits at the hinted width: an outline label 80.3 wide gives 81 + 2
  // * 22 = 125.
  const int width = int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * sidePadding();
  return {width, std::max(minimumHeight(), int(std::ceil(metrics.height())) + 8)};
}

QSize OnboardingButton::minimumSizeHint() const {
  // The wide button may shrink to its bare padding since its label wraps; the others keep their
  // full hint, as theirs is a single line.
  if (style_ == OnboardingButtonStyle::cta) return {2 * sidePadding(), minimumHeight()};
  return sizeHint();
}

int OnboardingButton::heightForWidth(int width) const {
  // A label that needs several lines makes the wide button taller.
  const paint::TextLines lines = paint::layoutLines(text(), font(), std::max(1, width - 2 * sidePadding()), 4);
  return std::max(minimumHeight(), int(std::ceil(lines.height())) + 16);
}

qreal OnboardingButton::pressed() const {
  if (style_ != OnboardingButtonStyle::cta) return isDown() ? 1.0 : 0.0;
  // setDown() without a press (a test, the gallery) shows the pressed look at once.
  return isDown() && press_.target() != 1 ? 1.0 : press_.value();
}

qreal OnboardingButton::drawnOpacity() const {
  switch (style_) {
    case OnboardingButtonStyle::cta:
    // Halfway through the press the wide button is at 1 - 0.15 * 0.5 = 0.925.
    case OnboardingButtonStyle::chip: return 1 - 0.15 * pressed();
    case OnboardingButtonStyle::outline:
    case OnboardingButtonStyle::outlineCompact: break;
  }
  return 1 - 0.3 * pressed();
}

qreal OnboardingButton::drawnScale() const {
  return style_ == OnboardingButtonStyle::cta ? 1 - 0.01 * pressed() : 1.0;
}

// The wide button takes clicks in its whole rectangle, rounded corners included; a capsule ignores
// those outside its curved ends.
bool OnboardingButton::hitButton(const QPoint& pos) const {
  if (style_ == OnboardingButtonStyle::cta) return rect().contains(pos);
  return paint::capsule(rect()).contains(pos);
}

void OnboardingButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A button waiting for an answer it started (Allow) shows that it cannot be pressed again.
  painter.setOpacity(drawnOpacity() * (isEnabled() ? 1.0 : 0.55));
  const QRectF area = rect();
  const qreal scale = drawnScale();
  // Moves the centre to the origin, scales and moves back, so the button shrinks evenly towards
  // its middle instead of its top left corner.
  painter.translate(area.center());
  painter.scale(scale, scale);
  painter.translate(-area.center());

  QColor ink = Theme::color(ColorToken::veOnAccent);
  switch (style_) {
    case OnboardingButtonStyle::cta:
      // The radius comes from the minimum height, 27, and not from the actual one, so a button
      // made taller by several lines keeps the same corners.
      painter.fillPath(paint::continuousRoundedRect(area, minimumHeight() / 2.0), VeGradient::accent(area));
      break;
    case OnboardingButtonStyle::chip: painter.fillPath(paint::capsule(area), VeGradient::accent(area)); break;
    case OnboardingButtonStyle::outline:
    case OnboardingButtonStyle::outlineCompact:
      ink = Theme::color(ColorToken::veAccent);
      painter.setPen(QPen(ink, 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(paint::capsule(paint::strokeInside(area, 1.5)));
      break;
  }

  painter.setFont(font());
  painter.setPen(ink);
  const QRectF label = area.adjusted(sidePadding(), 0, -sidePadding(), 0);
  if (style_ == OnboardingButtonStyle::cta) {
    const paint::TextLines lines = paint::layoutLines(text(), font(), label.width(), 4);
    // Centres the lines vertically: 60 of text in a button 76 high starts at 38 - 30 = 8.
    const QRectF block(label.left(), label.center().y() - lines.height() / 2, label.width(), lines.height());
    paint::drawLines(painter, block, lines, Qt::AlignHCenter);
  } else {
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                     paint::elided(text(), font(), label.width(), Qt::ElideRight));
  }
}

}  // namespace velto
