/*
 * Draws one paired device as a clickable row and words its status. The constructor takes the
 * symbol, name, status text, colour and accessible name from the device and the ready flag once.
 * The row has no method to update them, so a changed device needs a new row. Layouts place the
 * child widgets, while the chevron and the bottom line are painted straight onto the button.
 */
#include "ui/devices/DeviceListRow.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/SymbolTile.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

constexpr int chevronSide = 12;

}  // namespace

// The order of the checks is the rule: a device that is both blocked and ready reads "Blocked", so
// `ready` counts only for a device that isn't blocked.
DeviceStatus DeviceStatus::of(const KnownDevice& device, bool ready) {
  if (device.blocked) return {QStringLiteral("Blocked"), ColorToken::veMuted};
  if (ready) return {QStringLiteral("Ready"), ColorToken::veSuccess};
  return {QStringLiteral("Not nearby"), ColorToken::veMuted};
}

DeviceListRow::DeviceListRow(const KnownDevice& device, bool ready, QWidget* parent) : QAbstractButton(parent) {
  const DeviceStatus status = DeviceStatus::of(device, ready);
  auto* glyph = new SymbolTile(40, 20, ColorToken::veBackground, 18, this);
  glyph->setSymbol(platformSymbol(device.platform));
  name_ = new VeText(QString::fromStdString(device.displayName()), VeMetrics::rowFont(), ColorToken::veInk, this);
  name_->setMaxLines(0);
  status_ = new VeText(status.text, textFont(TextStyle::caption), status.color, this);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(name_);
  texts->addWidget(status_);
  auto* row = new QHBoxLayout(this);
  // The rule under the row takes the last pixel.
  row->setContentsMargins(0, 10, chevronSide + 8, 11);
  row->setSpacing(12);
  row->addWidget(glyph, 0, Qt::AlignVCenter);
  row->addLayout(texts, 1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QString::fromStdString(device.displayName()) + QStringLiteral(", ") + status.text);
}

void DeviceListRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centred in the height without its bottom pixel, which the line takes: in a row 61 high the
  // chevron starts at (61 - 1 - 12) / 2 = 24.
  const QRectF chevron(width() - chevronSide, (height() - 1 - chevronSide) / 2.0, chevronSide, chevronSide);
  Symbols::paint(painter, QStringLiteral("chevron.right"), chevron, Theme::color(ColorToken::veLineStrong));
  painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::color(ColorToken::veLine));
}

}  // namespace velto
