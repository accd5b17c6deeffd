/*
 * Shows an offer and turns a press on one of its buttons into a `decided` signal. The constructor
 * builds the widgets without content and setPrompt() fills them; the same call refills a live card
 * with another offer. Item rows are looked up by item id through rowsByID_, while rows_ lists them
 * in the order shown. Each row paints its own symbol, summary and size, and cuts the summary to
 * the width it has at that moment.
 */
#include "ui/transfers/IncomingRequestCard.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/Text.hpp"
#include "ui/design/ContentKind.hpp"
#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

// "Not a known device" after its question-mark symbol.
class UnknownSenderLabel : public QWidget {
 public:
  explicit UnknownSenderLabel(QWidget* parent) : QWidget(parent) {
    // The text is painted by hand, so assistive technology learns it only from this name.
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  static QString text() { return QStringLiteral("Not a known device"); }
  QSize sizeHint() const override {
    // The extra 20 pixels hold the symbol and the gap before the text, so they must follow the
    // offsets in paintEvent(). Rounding up keeps a fractional width, such as 118.2, from clipping
    // the last letter.
    const QFontMetricsF metrics(textFont(TextStyle::footnote));
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 20)), int(std::ceil(metrics.lineSpacing()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = Theme::color(ColorToken::veMuted);
    const qreal size = pixelSize(TextStyle::footnote);
    const QRectF box = Symbols::box(QPointF(size * 0.6, height() / 2.0), size);
    Symbols::paint(painter, QStringLiteral("questionmark.circle"), box, muted);
    painter.setFont(textFont(TextStyle::footnote));
    painter.setPen(muted);
    painter.drawText(QRectF(box.right() + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
  }
};

}  // namespace

// Copies the prompt into shared storage, because the card keeps its pointer long after the
// caller's reference may have ended.
IncomingRequestCard::IncomingRequestCard(const OfferPrompt& prompt, QWidget* parent)
    : IncomingRequestCard(std::make_shared<const OfferPrompt>(prompt), parent) {}

IncomingRequestCard::IncomingRequestCard(SharedOfferPrompt prompt, QWidget* parent) : VeCard(16, parent) {
  QVBoxLayout* layout = content();
  layout->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  // Platform and pairing are placeholders here; setPrompt() at the end of the constructor replaces
  // them.
  glyph_ = new DeviceGlyph(DevicePlatform::windows, false, 44, this);
  header->addWidget(glyph_, 0, Qt::AlignVCenter);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  name_ = new VeText({}, textFont(TextStyle::headline), ColorToken::veInk, this);
  subtitle_ = new VeText({}, textFont(TextStyle::subheadline), ColorToken::veMuted, this);
  who->addWidget(name_);
  who->addWidget(subtitle_);
  header->addLayout(who, 1);
  layout->addLayout(header);

  unknown_ = new UnknownSenderLabel(this);
  layout->addWidget(unknown_);

  items_ = new QVBoxLayout;
  items_->setSpacing(8);
  more_ = new VeText({}, textFont(TextStyle::footnote), ColorToken::veMuted, this);
  // This text stays last in the layout: setPrompt() inserts the item rows from index 0, in front
  // of it.
  items_->addWidget(more_);
  layout->addLayout(items_);

  auto* answers = new QHBoxLayout;
  answers->setSpacing(10);
  decline_ = new VeBorderedButton(QStringLiteral("Decline"), 36, this);
  accept_ = new VePrimaryButton(QStringLiteral("Accept"), this);
  accept_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Equal stretch factors give Decline and Accept the same share of the width.
  answers->addWidget(decline_, 1, Qt::AlignVCenter);
  answers->addWidget(accept_, 1, Qt::AlignVCenter);
  layout->addLayout(answers);

  acceptAndAdd_ = new VeBorderedButton(QStringLiteral("Accept & add device"), 36, this);
  layout->addWidget(acceptAndAdd_);

  connect(decline_, &QAbstractButton::clicked, this, [this] { Q_EMIT decided(OfferDecision::decline); });
  connect(accept_, &QAbstractButton::clicked, this, [this] { Q_EMIT decided(OfferDecision::accept); });
  connect(acceptAndAdd_, &QAbstractButton::clicked, this, [this] { Q_EMIT decided(OfferDecision::acceptAndAdd); });
  // Has to come last, since it writes into the widgets created above.
  setPrompt(std::move(prompt));
}

QString IncomingRequestCard::subtitle(const OfferPrompt& prompt) {
  const std::size_t count = prompt.items.size();
  QString text = QStringLiteral("wants to send ") +
                 (count == 1 ? QStringLiteral("1 item") : QString::number(count) + QStringLiteral(" items"));
  // Two links alone read "wants to send 2 items"; with a file added, the count becomes 3 and the
  // total size follows it.
  const bool hasFile = std::any_of(prompt.items.begin(), prompt.items.end(),
                                   [](const OfferItem& item) { return item.kind == OfferItemKind::file; });
  if (hasFile) text += QStringLiteral(" · ") + formatFileSize(prompt.totalSize());
  return text;
}

QString IncomingRequestCard::itemSymbol(const OfferItem& item) {
  switch (item.kind) {
    case OfferItemKind::text: return QStringLiteral("text.alignleft");
    case OfferItemKind::url: return QStringLiteral("link");
    case OfferItemKind::file: break;
  }
  // A file's symbol depends on its MIME type, if the offer gives one, and its name; a missing name
  // counts as empty. A PDF gets the plain "doc" here, while ItemsPreview::icon() has a symbol of
  // its own for it.
  std::optional<QString> mime;
  if (item.mime) mime = fromUTF8(*item.mime);
  switch (contentKindOf(mime, fromUTF8(item.name.value_or(std::string())))) {
    case ContentKind::image: return QStringLiteral("photo");
    case ContentKind::movie: return QStringLiteral("film");
    case ContentKind::pdf:
    case ContentKind::other: break;
  }
  return QStringLiteral("doc");
}

std::optional<QString> IncomingRequestCard::moreLine(std::size_t itemCount) {
  // Besides hiding the line, this check protects the unsigned subtraction below, which would wrap
  // to a huge number for fewer than four items. Seven items give "and 3 more".
  if (itemCount <= shownItems) return std::nullopt;
  return QStringLiteral("and ") + QString::number(itemCount - shownItems) + QStringLiteral(" more");
}

void IncomingRequestCard::setPrompt(const OfferPrompt& prompt) { setPrompt(std::make_shared<const OfferPrompt>(prompt)); }

void IncomingRequestCard::setPrompt(SharedOfferPrompt shared) {
  // The pointer must not be null, as it is dereferenced at once. Storing it first lets the rest of
  // the method read from the object that the card now holds.
  prompt_ = std::move(shared);
  const OfferPrompt& prompt = *prompt_;
  const bool known = prompt.sender.isKnown();
  // A sender that states no platform gets the Windows glyph.
  glyph_->setDevice(prompt.sender.platform.value_or(DevicePlatform::windows), known);
  name_->setText(fromUTF8(Text::preview(prompt.sender.displayName())));
  subtitle_->setText(subtitle(prompt));
  unknown_->setVisible(!known);
  acceptAndAdd_->setVisible(!known);

  // Matches rows to items by id and limits them to the first four. The factory only creates an
  // empty row; its content is set in the loop below, which therefore has to run for reused rows
  // too.
  const auto placed = rowsByID_.reconcileItems(
      prompt.items, [](const OfferItem& item) { return item.id; },
      [this](const std::string&) { return new OfferItemRow(this); }, shownItems);
  rows_.clear();
  for (const auto& [row, item] : placed) {
    row->setItem(*item);
    // The count of rows placed so far is the next index: the first row goes to 0, the second to 1.
    // This keeps the offer's order and leaves the "more" line at the end.
    items_->insertWidget(int(rows_.size()), row);
    row->show();
    rows_.push_back(row);
  }
  const auto more = moreLine(prompt.items.size());
  more_->setVisible(more.has_value());
  more_->setText(more.value_or(QString()));
}

OfferItemRow::OfferItemRow(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

void OfferItemRow::setItem(const OfferItem& item) {
  symbol_ = IncomingRequestCard::itemSymbol(item);
  summary_ = QString::fromStdString(item.summary());
  // Cleared first because rows are reused: a row that showed a file must not keep its size when it
  // gets a link.
  size_.reset();
  if (item.kind == OfferItemKind::file && item.size) size_ = formatFileSize(*item.size);
  setAccessibleName(size_ ? summary_ + QStringLiteral(", ") + *size_ : summary_);
  update();
}

QSize OfferItemRow::sizeHint() const {
  // The height is at least 20, the width of the symbol column, and grows with a larger font.
  return {240, int(std::ceil(std::max<qreal>(20, QFontMetricsF(textFont(TextStyle::subheadline)).lineSpacing())))};
}

// Places the symbol on the left and the size on the right, and gives the summary what remains. In
// a row 300 wide with a size column of 50, the size starts at 250 and the summary runs from 30 to
// 242, so it is 212 wide. Without a size it is 270 wide. In a very narrow row its width stops at 0
// instead of turning negative.
OfferItemRow::Columns OfferItemRow::columns() const {
  const QFont font = textFont(TextStyle::subheadline);
  Columns columns;
  columns.symbol = QRectF(0, 0, 20, height());
  qreal right = width();
  if (size_) {
    const qreal sizeWidth = QFontMetricsF(font).horizontalAdvance(*size_) + 1;
    columns.size = QRectF(right - sizeWidth, 0, sizeWidth, height());
    right -= sizeWidth + 8;
  }
  const qreal left = columns.symbol.right() + 10;
  columns.summary = QRectF(left, 0, std::max<qreal>(0, right - left), height());
  return columns;
}

QString OfferItemRow::shownSummary() const {
  // Takes its width and font from the same places as paintEvent(), so the result changes with the
  // row's width and matches what is drawn.
  return paint::elided(summary_, textFont(TextStyle::subheadline), columns().summary.width(), Qt::ElideRight);
}

void OfferItemRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Columns at = columns();
  Symbols::paint(painter, symbol_, Symbols::box(at.symbol.center(), pixelSize(TextStyle::subheadline)),
                 Theme::color(ColorToken::veMuted));
  painter.setFont(textFont(TextStyle::subheadline));
  if (size_) {
    painter.setPen(Theme::color(ColorToken::veMuted));
    painter.drawText(at.size, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *size_);
  }
  painter.setPen(Theme::color(ColorToken::veInk));
  painter.drawText(at.summary, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownSummary());
}

}  // namespace velto
