/*
 * Draws a two-state button from a single number, the knob position from 0 (off) to 1 (on), which
 * sets both the knob's place and the track's colour. A click animates that number through
 * nextCheckState(), while setChecked() from code makes it jump through checkStateSet(). The
 * number's changed() signal schedules the repaint.
 */
#include "ui/design/controls/VeSwitch.hpp"

#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr QSize trackSize(36, 20);
constexpr int knobInset = 2;
}  // namespace

VeSwitch::VeSwitch(const QString& accessibleTitle, QWidget* parent)
    : QAbstractButton(parent), tint_(VeGradient::orange()), knob_(0, 150, QEasingCurve::OutCubic, this) {
  setCheckable(true);
  setAccessibleName(accessibleTitle);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&knob_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
}

void VeSwitch::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

// The earlier blocking state is put back rather than cleared, so a caller that had already blocked
// signals keeps them blocked.
void VeSwitch::setCheckedQuietly(bool on) {
  const bool blocked = blockSignals(true);
  setChecked(on);
  blockSignals(blocked);
}

QSize VeSwitch::sizeHint() const { return trackSize; }

void VeSwitch::checkStateSet() {
  // Programmatic changes show at once; only the user's click slides the knob.
  knob_.reset(isChecked() ? 1 : 0);
}

void VeSwitch::nextCheckState() {
  // The base call flips the state first, so isChecked() is already the new one when the knob gets
  // its target.
  QAbstractButton::nextCheckState();
  knob_.setTarget(isChecked() ? 1 : 0);
}

void VeSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF track = QRectF(QPointF(0, 0), QSizeF(trackSize)).translated((width() - trackSize.width()) / 2.0,
                                                                          (height() - trackSize.height()) / 2.0);
  const qreal on = knob_.value();
  QColor off = Theme::color(ColorToken::veLineStrong);
  QColor fill;
  // Blends each channel from the off colour to the tint: red going from 200 to 240 is 220 at 0.5.
  // The tint's alpha takes no part.
  fill.setRgbF(float(off.redF() + (tint_.redF() - off.redF()) * on), float(off.greenF() + (tint_.greenF() - off.greenF()) * on),
               float(off.blueF() + (tint_.blueF() - off.blueF()) * on));
  painter.fillPath(paint::capsule(track), fill);

  // With a track 20 high and an inset of 2 the knob is 16 wide and travels 36 - 4 - 16 = 16, so
  // its left edge runs from 2 to 18 within the track.
  const qreal knobSide = track.height() - 2 * knobInset;
  const qreal travel = track.width() - 2 * knobInset - knobSide;
  const QRectF knob(track.left() + knobInset + travel * on, track.top() + knobInset, knobSide, knobSide);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 40));
  painter.drawEllipse(knob.translated(0, 0.5));
  painter.setBrush(Qt::white);
  painter.drawEllipse(knob);
}

}  // namespace velto
