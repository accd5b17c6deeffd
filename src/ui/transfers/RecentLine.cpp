/*
 * Builds and repaints one row of the recent list: an icon tile, a title over a meta line, and the
 * caller's action widget. Both constructors and setItem end in setContent, the one place that
 * writes the texts and the symbol, so a row can be refilled without rebuilding its layout. The
 * static helpers first turn an item into strings, with the current time passed in by the caller.
 * Nothing here refreshes the time by itself.
 */
#include "ui/transfers/RecentLine.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/design/Formatting.hpp"
#include "ui/design/SymbolTile.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {

RecentLine::RecentLine(const QString& symbol, const QString& title, const QString& meta, bool divider, QWidget* action,
                       QWidget* parent)
    : QWidget(parent), action_(action), divider_(divider) {
  auto* row = new QHBoxLayout(this);
  // The divider is painted inside the row, so the bottom margin grows to 8 + 1 = 9 and the content
  // keeps its 8 pixels above the line.
  row->setContentsMargins(0, 8, 0, 8 + (divider ? 1 : 0));
  row->setSpacing(12);
  icon_ = new SymbolTile(30, 8, ColorToken::veBackground, 14, this);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new VeText({}, textFont(TextStyle::callout, QFont::Medium), ColorToken::veInk, this);
  title_->setElideMode(Qt::ElideRight);
  meta_ = new VeText({}, textFont(TextStyle::caption), ColorToken::veMuted, this);
  texts->addWidget(title_);
  texts->addWidget(meta_);
  row->addLayout(texts, 1);
  row->addItem(new QSpacerItem(8, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
  if (action) row->addWidget(action, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Writes through icon_, title_ and meta_, so it has to come after they are made.
  setContent(symbol, title, meta);
}

RecentLine::RecentLine(const RecentItem& item, const QDateTime& now, bool divider, QWidget* action, QWidget* parent)
    : RecentLine(icon(item.kind), QString::fromStdString(item.title), meta(item, now), divider, action, parent) {}

void RecentLine::setItem(const RecentItem& item, const QDateTime& now) {
  setContent(icon(item.kind), QString::fromStdString(item.title), meta(item, now));
}

QString RecentLine::icon(RecentItem::Kind kind) {
  switch (kind) {
    case RecentItem::Kind::file: return QStringLiteral("doc");
    case RecentItem::Kind::photo: return QStringLiteral("photo");
    case RecentItem::Kind::text: return QStringLiteral("text.alignleft");
    case RecentItem::Kind::url: return QStringLiteral("link");
  }
  // A kind without a case of its own falls back to the file symbol.
  return QStringLiteral("doc");
}

QString RecentLine::meta(const RecentItem& item, const QDateTime& now) {
  // Seconds with a fraction, rounded to whole milliseconds: 1.9996 becomes 2000, where a plain
  // cast would cut it to 1999.
  const auto date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(item.date.sinceUnixEpoch() * 1000)), Qt::UTC);
  return meta(item.direction == RecentItem::Direction::received, QString::fromStdString(item.peerName), date, now);
}

void RecentLine::setContent(const QString& symbol, const QString& title, const QString& meta) {
  icon_->setSymbol(symbol);
  title_->setText(title);
  meta_->setText(meta);
}

QString RecentLine::meta(bool received, const QString& peerName, const QDateTime& date, const QDateTime& now) {
  return (received ? QStringLiteral("From ") : QStringLiteral("To ")) + peerName + QStringLiteral(" · ") +
         formatRelativeDate(date, now);
}

void RecentLine::paintEvent(QPaintEvent*) {
  if (!divider_) return;
  QPainter painter(this);
  painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::color(ColorToken::veLine));
}

}  // namespace velto
