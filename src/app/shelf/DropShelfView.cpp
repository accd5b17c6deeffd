/*
 * Paints the shelf's card and keeps one child row per device. In the form built on a shelf, a
 * signal runs read_, which gathers a complete state and hands it to setState; that updates or
 * replaces the rows, and relayout then measures everything into layout_, which the size hint and
 * the painting read. Drags travel the other way: a row's callback reaches actions_, the shelf
 * changes, and its signals bring the new state back. State has to change through setState, or the
 * wrapped text, the row positions and the painted card would no longer agree.
 */
#include "app/shelf/DropShelfView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSvgRenderer>

#include <cmath>

#include "core/SendController.hpp"
#include "ui/design/animation/AnimatedValue.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr qreal cardPadding = 6;
constexpr qreal partSpacing = 4;
constexpr qreal rowSpacing = 2;
constexpr qreal iconSide = 26;
constexpr qreal cornerRadius = 16;
constexpr int cascadeStepMs = 35;

QFont titleFont() { return systemFont(13, QFont::Bold); }
QFont footerFont() { return systemFont(11); }
QFont emptyFont() { return textFont(TextStyle::callout); }

// The shadow under a floating card: black at 22 %, about 18 wide, 10 down, built from rings
// of falling strength, since a blur effect would spoil the widget's grab.
void paintShadow(QPainter& painter, const QRectF& card) {
  // The rings are filled from the widest inwards and overlap, so the darkness adds up towards the
  // card. The strength falls with the square of the distance: ring 18 adds nothing, ring 9 about
  // 0.009 and ring 1 about 0.033, which together come to about 0.2 at the card's edge.
  constexpr int steps = 18;
  const QRectF base = card.translated(0, 10);
  for (int i = steps; i > 0; --i) {
    const qreal spread = i;
    const qreal strength = 0.22 * (1 - qreal(i) / steps) * (1 - qreal(i) / steps) / steps * 3;
    painter.fillPath(paint::continuousRoundedRect(base.adjusted(-spread, -spread, spread, spread), cornerRadius + spread),
                     QColor::fromRgbF(0, 0, 0, float(strength)));
  }
}

const QPixmap& appIcon() {
  // Rendered once, at the first paint, because a QPixmap needs a running GUI application. At twice
  // the drawn side it is 52 by 52 pixels, which keeps it sharp on a screen scaled by two.
  static const QPixmap icon = [] {
    QPixmap pixmap(int(iconSide * 2), int(iconSide * 2));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSvgRenderer(QStringLiteral(":/velto/velto.svg")).render(&painter, QRectF(0, 0, pixmap.width(), pixmap.height()));
    return pixmap;
  }();
  return icon;
}
}  // namespace

// A device with no entry in the map counts as idle, so the map need not cover the whole device
// list.
SendState DropShelfViewState::sendState(const std::string& id) const {
  const auto found = sends.find(id);
  return found == sends.end() ? SendState::idle() : found->second;
}

// The result of one measure, in widget coordinates with the shadow's margin already included. It
// is replaced as a whole, so its parts always belong to the same state.
struct DropShelfView::Layout {
  qreal margin = 0;
  QRectF card;
  QRectF header;
  QRectF body;
  QRectF footer;
  QRectF footerText;
  paint::TextLines emptyLines;  // only while no device is listed
  paint::TextLines footerLines;
};

// The animated value starts at 0, so a composited card paints fully transparent until a state with
// presented set arrives. The closing relayout gives the size hint a real answer before that first
// state.
DropShelfView::DropShelfView(Actions actions, bool composited, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      composited_(composited),
      keyCaps_(new KeyCaps({}, {}, true, this)),
      present_(new AnimatedValue(0, 300, QEasingCurve::OutBack, this)),
      layout_(std::make_unique<Layout>()) {
  setAttribute(Qt::WA_TranslucentBackground, composited_);
  setAccessibleName(QStringLiteral("Send with Velto"));
  keyCaps_->hide();
  connect(present_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  relayout();
}

// The actions and the reader keep a reference to the shelf and the plain sender pointer, so both
// must outlive this view.
DropShelfView::DropShelfView(DropShelfController& shelf, SendController* sender, bool composited, QWidget* parent)
    : DropShelfView(Actions{[&shelf](const std::string& id) { shelf.setTargeted(id); },
                            [&shelf](const std::string& id) { shelf.leave(id); },
                            [&shelf](std::vector<SharedItem> items, const DeviceEntry& entry) {
                              shelf.drop(std::move(items), entry);
                            }},
                    composited, parent) {
  // Gathers everything afresh whichever signal fired, so setState never sees a half-updated mix.
  // An absent shortcut leaves the keys empty, which hides the caps, and an absent sender leaves
  // every device idle.
  read_ = [this, &shelf, sender] {
    DropShelfViewState state;
    state.devices = shelf.devices().get();
    state.targeted = shelf.targeted().get();
    state.dropped = shelf.dropped().get();
    state.presented = shelf.presented().get();
    state.waitingForDrag = shelf.waitingForDrag().get();
    if (const auto& shortcut = shelf.shortcut().get()) {
      state.keys = keyCapsOf(*shortcut);
      state.spoken = QString::fromStdString(shortcut->spoken());
    }
    if (sender) state.sends = sender->states().get();
    setState(state);
  };
  read_();
  const auto redraw = [this](const auto&) { read_(); };
  subscriptions_.push_back(shelf.devices().subscribe(redraw));
  subscriptions_.push_back(shelf.targeted().subscribe(redraw));
  subscriptions_.push_back(shelf.dropped().subscribe(redraw));
  subscriptions_.push_back(shelf.presented().subscribe(redraw));
  subscriptions_.push_back(shelf.waitingForDrag().subscribe(redraw));
  subscriptions_.push_back(shelf.shortcut().subscribe(redraw));
  // Sends progress all the time; the hidden card catches up when it shows.
  if (sender) {
    subscriptions_.push_back(sender->states().subscribe([this](const auto&) {
      if (isVisible()) read_();
    }));
  }
}

DropShelfView::~DropShelfView() = default;

void DropShelfView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A view built from plain actions has no reader and keeps the state it was last given.
  if (read_) read_();
}

void DropShelfView::setComposited(bool composited) {
  composited_ = composited;
  setAttribute(Qt::WA_TranslucentBackground, composited_);
  // The margin switches between 24 and 0, so the rows and caps move and the hinted width changes
  // between 344 and 296.
  relayout();
  updateGeometry();
  update();
}

QString DropShelfView::emptyText() { return QStringLiteral("Add a device in Velto first, then drop files on it here."); }

// The most advanced stage of the drag wins: a finished drop, then a targeted row, then held keys
// without a drag, then the general hint. A dropped device that has left the list is called "it",
// while a target that has left the list falls through to the later lines.
QString DropShelfView::footer(const DropShelfViewState& state) {
  const auto nameOf = [&](const std::string& id) -> std::optional<QString> {
    for (const DeviceEntry& entry : state.devices) {
      if (entry.id == id) return QString::fromStdString(entry.name);
    }
    return std::nullopt;
  };
  if (state.dropped) {
    const QString name = nameOf(state.dropped->id).value_or(QStringLiteral("it"));
    if (state.dropped->now) return QStringLiteral("Sending to ") + name + QStringLiteral(". Progress is in the tray.");
    return name + QStringLiteral(" gets it as soon as it's back on the network.");
  }
  if (state.targeted) {
    if (const auto name = nameOf(*state.targeted)) {
      return QStringLiteral("Let go to send to ") + *name + QStringLiteral(". You can release the keys.");
    }
  }
  if (state.waitingForDrag) return QStringLiteral("Keep holding the keys and drag a file, image or link onto a device.");
  return QStringLiteral("Drop on a device. Devices that are away get it when they're back.");
}

void DropShelfView::setState(const DropShelfViewState& state) {
  // Compared before state_ is overwritten; afterwards the old value is gone.
  const bool presentedChanged = state.presented != state_.presented;
  state_ = state;

  // Rows survive only if the same ids come in the same order. A renamed device just gets a new
  // look, while going from a, b to b, a replaces both rows. Keeping the widgets matters because a
  // drag may be over one of them.
  bool sameRows = rows_.size() == state_.devices.size();
  for (std::size_t i = 0; sameRows && i < rows_.size(); ++i) sameRows = rows_[i]->look().entry.id == state_.devices[i].id;
  if (!sameRows) {
    // A row may be inside one of its own drag events: it goes once that returns.
    for (ShelfRow* row : rows_) {
      row->hide();
      row->deleteLater();
    }
    // Emptied at once, so relayout below places only the new rows and not those awaiting deletion.
    rows_.clear();
  }
  for (std::size_t i = 0; i < state_.devices.size(); ++i) {
    const DeviceEntry& entry = state_.devices[i];
    ShelfRow::Look look;
    look.entry = entry;
    look.state = state_.sendState(entry.id);
    // An empty optional never equals an id, so this needs no check of its own. The dimming below
    // does: with no target, no row is dimmed.
    look.targeted = state_.targeted == entry.id;
    look.dropRow = state_.dropped && state_.dropped->id == entry.id;
    look.dimmed = state_.targeted && *state_.targeted != entry.id;
    look.presented = state_.presented;
    if (sameRows) {
      rows_[i]->setLook(look);
      continue;
    }
    const std::string id = entry.id;
    // The callbacks hold the id, not the entry, and look the device up at the moment of the drop.
    // They therefore pass on its current data, and do nothing if it has left the list.
    auto* row = new ShelfRow(look, {[this, id](bool over) { rowTargeted(id, over); },
                                    [this, id](std::vector<SharedItem> items) {
                                      for (const DeviceEntry& device : state_.devices) {
                                        if (device.id == id && actions_.drop) return actions_.drop(std::move(items), device);
                                      }
                                    }},
                             this);
    // Each row waits 35 ms longer than the one above it: the first 0, the fourth 105.
    row->setAppearDelay(int(i) * cascadeStepMs);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    row->show();
    rows_.push_back(row);
  }

  keyCaps_->setKeys(state_.keys, state_.spoken);
  keyCaps_->setVisible(!state_.keys.empty());
  // Only a real change sets the target, so send progress and hovering leave the animation alone.
  if (presentedChanged) present_->setTarget(state_.presented ? 1 : 0);
  relayout();
  updateGeometry();
  update();
}

void DropShelfView::rowTargeted(const std::string& id, bool over) {
  // Either action may be left empty; the row's report is then dropped.
  if (over && actions_.target) actions_.target(id);
  if (!over && actions_.leave) actions_.leave(id);
}

// Stacks header, body and footer downwards with y as the running top edge, and touches no widget.
// Composited, with a title font no taller than the icon, the header starts at 24 + 6 = 30 and is 8
// + 26 + 6 = 40 high, so the body starts at 74. The inner width is 296 - 12 = 284, and text wraps
// at 264.
DropShelfView::Layout DropShelfView::measure() const {
  Layout layout;
  layout.margin = composited_ ? shadowMargin : 0;
  const qreal inner = cardWidth - 2 * cardPadding;
  qreal y = layout.margin + cardPadding;
  const qreal left = layout.margin + cardPadding;
  const qreal headerHeight = 8 + std::max<qreal>(iconSide, QFontMetricsF(titleFont()).height()) + 6;
  layout.header = QRectF(left, y, inner, headerHeight);
  y += headerHeight + partSpacing;
  qreal bodyHeight = 0;
  if (state_.devices.empty()) {
    layout.emptyLines = paint::layoutLines(emptyText(), emptyFont(), inner - 20, 100);
    // The 20 is the inset of 10 above and below the hint that paintEvent applies; the two must
    // change together.
    bodyHeight = layout.emptyLines.height() + 20;
  } else {
    // There is one gap fewer than there are rows. The list is not empty here, so the unsigned
    // subtraction cannot wrap around.
    bodyHeight = qreal(state_.devices.size()) * ShelfRow::rowHeight + qreal(state_.devices.size() - 1) * rowSpacing;
  }
  layout.body = QRectF(left, y, inner, std::ceil(bodyHeight));
  y += layout.body.height() + partSpacing;
  layout.footerLines = paint::layoutLines(footer(), footerFont(), inner - 20, 100);
  const qreal footerTextHeight = layout.footerLines.height();
  // From the top: the rule of 1, a gap of 6, the text, and 8 below it. The text's rectangle
  // repeats the 1 + 6, so it has to follow any change here.
  layout.footer = QRectF(left, y, inner, 1 + 6 + std::ceil(footerTextHeight) + 8);
  layout.footerText = QRectF(left + 10, y + 1 + 6, inner - 20, std::ceil(footerTextHeight));
  y += layout.footer.height() + cardPadding;
  layout.card = QRectF(layout.margin, layout.margin, cardWidth, y - layout.margin);
  return layout;
}

QRectF DropShelfView::cardRect() const { return layout_->card; }

// The card's bottom already contains the upper margin, so only the lower one is added.
QSize DropShelfView::sizeHint() const {
  return {int(cardWidth + 2 * layout_->margin), int(std::ceil(layout_->card.bottom() + layout_->margin))};
}

void DropShelfView::resizeEvent(QResizeEvent*) { relayout(); }

// Also runs from resizeEvent, so it places the children but never resizes the widget. Callers that
// change the content call updateGeometry themselves.
void DropShelfView::relayout() {
  *layout_ = measure();
  const Layout& layout = *layout_;
  // The hint depends on the keys shown, which is why setState sets them before it calls relayout.
  const QSize caps = keyCaps_->sizeHint();
  keyCaps_->setGeometry(int(layout.header.right() - 10 - caps.width()),
                        int(layout.header.top() + 8 + (iconSide - caps.height()) / 2), caps.width(), caps.height());
  qreal y = layout.body.top();
  for (ShelfRow* row : rows_) {
    // A row's widget reaches past its slot by the overhang on all four sides, so neighbouring
    // widgets can overlap. The step to the next row counts only the row's height and the spacing.
    row->setGeometry(int(layout.body.left() - ShelfRow::overhangX), int(y - ShelfRow::overhangY),
                     int(layout.body.width() + 2 * ShelfRow::overhangX), ShelfRow::rowHeight + 2 * ShelfRow::overhangY);
    y += ShelfRow::rowHeight + rowSpacing;
  }
}

void DropShelfView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Layout& layout = *layout_;
  const QRectF card = layout.card;
  if (composited_) {
    // The card grows from 0.9 to full size out of the middle of its leading edge, and fades in.
    const qreal appear = present_->value();
    const qreal scale = 0.9 + 0.1 * appear;
    // OutBack runs past its target before it settles. The scale may follow it slightly over full
    // size, but an opacity has to stay within 0 and 1. Halfway, at 0.5, the card is at scale 0.95
    // and half opaque.
    painter.setOpacity(std::clamp(appear, 0.0, 1.0));
    // Moves the pivot to the origin, scales, and moves it back. The transform stays on for the
    // header and footer painted below, but not for the rows and caps, which are child widgets and
    // paint themselves.
    painter.translate(card.left(), card.center().y());
    painter.scale(scale, scale);
    painter.translate(-card.left(), -card.center().y());
    paintShadow(painter, card);
    QColor material = Theme::color(ColorToken::veBackground);
    material.setAlphaF(0.94f);
    painter.fillPath(paint::continuousRoundedRect(card, cornerRadius), material);
  } else {
    painter.fillRect(rect(), Theme::color(ColorToken::veBackground));
  }
  QColor border = Theme::color(ColorToken::veInk);
  border.setAlphaF(0.08f);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  if (composited_) {
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(card, 1), cornerRadius - 0.5));
  } else {
    painter.drawRect(paint::strokeInside(card, 1));
  }
  painter.setPen(Qt::NoPen);

  // Header.
  const QRectF icon(layout.header.left() + 10, layout.header.top() + 8, iconSide, iconSide);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(icon, appIcon(), QRectF(appIcon().rect()));
  painter.restore();
  painter.setFont(titleFont());
  painter.setPen(Theme::color(ColorToken::veInk));
  const qreal titleLeft = icon.right() + 8;
  // The title ends 8 before the caps as relayout placed them, or at the header's inset when they
  // are hidden.
  const qreal titleRight = keyCaps_->isVisible() ? keyCaps_->geometry().left() - 8 : layout.header.right() - 10;
  painter.drawText(QRectF(titleLeft, icon.top(), titleRight - titleLeft, iconSide), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Send with Velto"));

  // Body: the hint while no device is paired.
  if (state_.devices.empty()) {
    painter.setFont(emptyFont());
    painter.setPen(Theme::color(ColorToken::veMuted));
    // The lines were broken for this same inset in measure; another width here would not wrap them
    // again.
    paint::drawLines(painter, layout.body.adjusted(10, 10, -10, -10), layout.emptyLines, Qt::AlignLeft);
  }

  // Footer, under its rule.
  painter.fillRect(QRectF(layout.footer.left(), layout.footer.top(), layout.footer.width(), 1), Theme::color(ColorToken::veLine));
  painter.setFont(footerFont());
  painter.setPen(Theme::color(ColorToken::veMuted));
  paint::drawLines(painter, layout.footerText, layout.footerLines, Qt::AlignLeft);
}

}  // namespace velto
