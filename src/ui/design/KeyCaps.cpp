/*
 * Draws the keys of a shortcut as a row of caps, small or full size. capRects() is the one place
 * where the caps are measured: the size hint and the painting both use it, and it measures the
 * same text and font that are painted. The rectangles come in key order, one per key, which is how
 * painting pairs each with its label.
 */
#include "ui/design/KeyCaps.hpp"

#include <QPainter>

#include <cmath>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr qreal compactSpacing = 3;
constexpr qreal fullSpacing = 6;
constexpr qreal compactInset = 5;
constexpr qreal fullInset = 8;
constexpr qreal compactSide = 20;
constexpr qreal fullHeight = 26;
constexpr qreal capRadius = 5;
}  // namespace

std::vector<KeyCap> keyCapsOf(const ShelfShortcut& shortcut) {
  std::vector<KeyCap> caps;
  for (const ShelfShortcut::Key& key : shortcut.parts()) {
    // The length is passed along, so the key's text need not end in a zero byte.
    caps.push_back({QString::fromUtf8(key.symbol.data(), qsizetype(key.symbol.size())),
                    QString::fromUtf8(key.name.data(), qsizetype(key.name.size()))});
  }
  return caps;
}

KeyCaps::KeyCaps(const ShelfShortcut& shortcut, bool compact, QWidget* parent)
    : KeyCaps(keyCapsOf(shortcut), QString::fromStdString(shortcut.spoken()), compact, parent) {}

KeyCaps::KeyCaps(std::vector<KeyCap> keys, const QString& spoken, bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setKeys(std::move(keys), spoken);
}

void KeyCaps::setKeys(std::vector<KeyCap> keys, const QString& spoken) {
  keys_ = std::move(keys);
  setAccessibleName(spoken);
  // The width depends on the keys, so the parent layout has to ask for the size hint again;
  // update() alone would repaint at the old size.
  updateGeometry();
  update();
}

QString KeyCaps::capText(const KeyCap& key, bool compact) {
  // Where the short label already is the name (Ctrl, Alt), the full cap says it once.
  if (compact || key.symbol == key.name) return key.symbol;
  return key.symbol + QLatin1Char(' ') + key.name;
}

QStringList KeyCaps::capTexts() const {
  QStringList texts;
  for (const KeyCap& key : keys_) texts.append(capText(key, compact_));
  return texts;
}

// Hides QWidget::font(), so a font set on the widget does not change the caps. Measuring and
// painting both have to go through this one, or labels would no longer fit their caps.
QFont KeyCaps::font() const { return systemFont(compact_ ? 11 : 13, QFont::DemiBold); }

std::vector<QRectF> KeyCaps::capRects() const {
  const QFontMetricsF metrics(font());
  const qreal inset = compact_ ? compactInset : fullInset;
  const qreal height = compact_ ? compactSide : fullHeight;
  std::vector<QRectF> rects;
  qreal x = 0;
  for (const KeyCap& key : keys_) {
    qreal width = std::ceil(metrics.horizontalAdvance(capText(key, compact_))) + 2 * inset;
    // A narrow label, such as a single letter, still gets a square cap of 20 by 20.
    if (compact_) width = std::max(width, compactSide);
    rects.emplace_back(x, 0, width, height);
    // Compact caps 20 and 25 wide start at 0 and 20 + 3 = 23, so the last one ends at 48.
    // sizeHint() takes that right edge, which leaves out the gap added after the last cap.
    x += width + (compact_ ? compactSpacing : fullSpacing);
  }
  return rects;
}

QSize KeyCaps::sizeHint() const {
  const std::vector<QRectF> rects = capRects();
  // Without keys the height stays that of a cap, so the row does not collapse while it is empty.
  if (rects.empty()) return {0, int(compact_ ? compactSide : fullHeight)};
  return {int(std::ceil(rects.back().right())), int(rects.back().height())};
}

void KeyCaps::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font());
  // Centres the row when the widget is taller than its hint; rounding down keeps the caps on whole
  // pixels. A height of 31 with full caps gives floor(2.5) = 2.
  const qreal top = std::floor((height() - sizeHint().height()) / 2.0);
  std::size_t index = 0;
  for (QRectF cap : capRects()) {
    cap.translate(0, top);
    const QPainterPath shape = paint::continuousRoundedRect(cap, capRadius);
    painter.fillPath(shape, Theme::color(ColorToken::veSurface));
    painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
    painter.setBrush(Qt::NoBrush);
    // The outline runs inside the cap's edge, so its corner radius is smaller by half the pen
    // width, 4.5 instead of 5.
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(cap, 1), capRadius - 0.5));
    if (!compact_) {
      // The lip of a full cap: a strip 1.5 high along the bottom, 2 short of each side.
      painter.fillRect(QRectF(cap.left() + 2, cap.bottom() - 1.5, cap.width() - 4, 1.5),
                       Theme::color(ColorToken::veLine));
    }
    painter.setPen(Theme::color(compact_ ? ColorToken::veMuted : ColorToken::veInk));
    painter.drawText(cap, Qt::AlignCenter, capText(keys_[index++], compact_));
  }
}

}  // namespace velto
