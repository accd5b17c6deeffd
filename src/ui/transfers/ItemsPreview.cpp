/*
 * Sums up outgoing items in a hand-painted row. itemsOf() reduces them to a kind, a text and a
 * size, and icon(), title() and detail() derive what is shown from that list. Nothing derived is
 * cached, so measuring and painting work from the same list. heightForWidth() and paintEvent()
 * repeat the same layout arithmetic and must be changed together.
 */
#include "ui/transfers/ItemsPreview.hpp"

#include <QPainter>

#include "ui/design/ContentKind.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/SymbolTile.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr qreal tileSide = 48;
constexpr qreal previewSpacing = 12;

QString countOf(std::size_t count) { return QString::number(count) + QStringLiteral(" items"); }

std::int64_t fileTotal(const std::vector<ItemsPreview::Item>& items) {
  std::int64_t total = 0;
  for (const auto& item : items) {
    // Skipping sizes of zero or less means the total never shrinks, so the subtraction in the next
    // line cannot overflow.
    if (item.kind != OfferItemKind::file || item.size <= 0) continue;
    // Compares before adding, because signed overflow is undefined. With the total 5 below the
    // maximum, a size of 10 is greater than the 5 left, so the total becomes INT64_MAX and stays
    // there.
    total = item.size > INT64_MAX - total ? INT64_MAX : total + item.size;
  }
  return total;
}

}  // namespace

std::vector<ItemsPreview::Item> ItemsPreview::itemsOf(const std::vector<OutgoingItem>& items) {
  std::vector<Item> shown;
  for (const OutgoingItem& item : items) {
    if (const auto* file = item.file()) {
      shown.push_back({OfferItemKind::file, QString::fromStdString(file->name), file->size});
    } else {
      // Whatever is neither a file nor text is shown as a link. Its size of 0 is not used, since
      // fileTotal() counts files only.
      const bool text = std::holds_alternative<OutgoingItem::Text>(item.value);
      shown.push_back({text ? OfferItemKind::text : OfferItemKind::url, QString::fromStdString(item.displayName()), 0});
    }
  }
  return shown;
}

ItemsPreview::ItemsPreview(std::vector<Item> items, QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setItems(std::move(items));
}

void ItemsPreview::setItems(std::vector<Item> items) {
  items_ = std::move(items);
  // One element for assistive technology: the title and the detail together.
  setAccessibleName(title(items_) + QStringLiteral(", ") + detail(items_));
  // A new title may wrap to a different number of lines, so the layout must ask for the height
  // again; update() alone would repaint at the old height.
  updateGeometry();
  update();
}

QString ItemsPreview::icon(const std::vector<Item>& items) {
  if (items.size() != 1) return QStringLiteral("square.stack");
  const Item& item = items.front();
  switch (item.kind) {
    case OfferItemKind::text: return QStringLiteral("text.alignleft");
    case OfferItemKind::url: return QStringLiteral("link");
    case OfferItemKind::file: break;
  }
  // The list keeps no MIME type, so the file's name alone decides.
  switch (contentKindOf(std::nullopt, item.value)) {
    case ContentKind::image: return QStringLiteral("photo");
    case ContentKind::movie: return QStringLiteral("film");
    case ContentKind::pdf: return QStringLiteral("doc.richtext");
    case ContentKind::other: break;
  }
  return QStringLiteral("doc");
}

QString ItemsPreview::title(const std::vector<Item>& items) {
  if (items.size() == 1) return items.front().value;
  return countOf(items.size());
}

QString ItemsPreview::detail(const std::vector<Item>& items) {
  const std::int64_t total = fileTotal(items);
  if (items.size() == 1) {
    switch (items.front().kind) {
      case OfferItemKind::text: return QStringLiteral("Text");
      case OfferItemKind::url: return QStringLiteral("Link");
      case OfferItemKind::file: return total < 1 ? QStringLiteral("1 item") : formatFileSize(total);
    }
  }
  // A text, a link and an empty file give "3 items". Once a file has a positive size, the total of
  // the files replaces the count, and the text and the link add nothing to it.
  return total < 1 ? countOf(items.size()) : formatFileSize(total);
}

// The height is that of the text block, but at least the tile's. At width 320 the text gets 320 -
// 48 - 12 = 260. A title 20 high over a detail 18 high makes 40, so the row is 48; a title of two
// lines, 40 high, makes it 60.
int ItemsPreview::heightForWidth(int width) const {
  const qreal textWidth = std::max<qreal>(1, width - tileSide - previewSpacing);
  const qreal titleHeight = paint::layoutLines(title(items_), textFont(TextStyle::headline), textWidth, 2).height();
  const qreal detailHeight = std::ceil(QFontMetricsF(textFont(TextStyle::subheadline)).lineSpacing());
  return int(std::ceil(std::max(tileSide, titleHeight + 2 + detailHeight)));
}

bool ItemsPreview::hasHeightForWidth() const { return true; }

QSize ItemsPreview::sizeHint() const { return {320, heightForWidth(320)}; }

void ItemsPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(0, (height() - tileSide) / 2, tileSide, tileSide);
  SymbolTile::paint(painter, tile, 10, ColorToken::veSurface2, icon(items_), 20);

  const qreal left = tileSide + previewSpacing;
  // At least 1, so the text is never laid out in a zero or negative width when the row is narrower
  // than the tile and its gap.
  const qreal textWidth = std::max<qreal>(1, width() - left);
  const auto titleLines = paint::layoutLines(title(items_), textFont(TextStyle::headline), textWidth, 2);
  const qreal detailHeight = std::ceil(QFontMetricsF(textFont(TextStyle::subheadline)).lineSpacing());
  // Centres the title, the gap of 2 and the detail as one block: in a height of 48, texts of 20
  // and 18 start at 4.
  const qreal top = (height() - (titleLines.height() + 2 + detailHeight)) / 2;
  painter.setFont(textFont(TextStyle::headline));
  painter.setPen(Theme::color(ColorToken::veInk));
  paint::drawLines(painter, QRectF(left, top, textWidth, titleLines.height()), titleLines, Qt::AlignLeft);
  painter.setFont(textFont(TextStyle::subheadline));
  painter.setPen(Theme::color(ColorToken::veMuted));
  painter.drawText(QRectF(left, top + titleLines.height() + 2, textWidth, detailHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   paint::elided(detail(items_), textFont(TextStyle::subheadline), textWidth, Qt::ElideRight));
}

}  // namespace velto
