/*
 * Asks a yes-or-no question on a sheet that covers a whole top-level window. open() sizes the
 * sheet to its parent, places the card and gives Cancel the focus; an event filter on the parent
 * then keeps the sheet as large as the window, and each resize places the card again. Buttons,
 * keys and cancel() all end in answer(), which lets one answer through, hides the sheet, emits the
 * signals and schedules deletion.
 */
#include "ui/design/controls/VeConfirmSheet.hpp"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VeCard.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

constexpr int cardWidth = 340;
constexpr int margin = 24;
constexpr qreal sheetRadius = 14;
constexpr int buttonHeight = 36;

}  // namespace

// `anchor` must not be null; its window becomes the parent, which the rest of the class relies on.
VeConfirmSheet::VeConfirmSheet(QWidget* anchor, const QString& title, const QString& message, const QString& action)
    : QWidget(anchor->window()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  auto* card = new VeCard(sheetRadius, this);
  card_ = card;
  QVBoxLayout* column = card->content();
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(8);
  // Names come from peers and users: plain text, wrapped, never cut.
  title_ = new VeText(title, textFont(TextStyle::headline), ColorToken::veInk, card_);
  title_->setMaxLines(0);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setHeading(true);
  column->addWidget(title_);
  message_ = new VeText(message, textFont(TextStyle::callout), ColorToken::veMuted, card_);
  message_->setMaxLines(0);
  message_->setAlignment(Qt::AlignHCenter);
  column->addWidget(message_);
  column->addSpacing(8);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  cancel_ = new VeBorderedButton(QStringLiteral("Cancel"), buttonHeight, card_);
  cancel_->setObjectName(QStringLiteral("cancel"));
  action_ = new VePrimaryButton(action, card_);
  action_->setObjectName(QStringLiteral("action"));
  action_->setDestructive(true);
  // Overrides the 44 that the primary button asks for, to match the height given to Cancel.
  action_->setFixedHeight(buttonHeight);
  cancel_->setFocusPolicy(Qt::StrongFocus);
  action_->setFocusPolicy(Qt::StrongFocus);
  buttons->addWidget(cancel_, 1);
  buttons->addWidget(action_, 1);
  column->addLayout(buttons);
  connect(cancel_, &QAbstractButton::clicked, this, [this] { answer(false); });
  connect(action_, &QAbstractButton::clicked, this, [this] { answer(true); });
  parentWidget()->installEventFilter(this);
  hide();
}

QAbstractButton* VeConfirmSheet::cancelButton() const { return cancel_; }
QAbstractButton* VeConfirmSheet::actionButton() const { return action_; }
QRect VeConfirmSheet::cardGeometry() const { return card_->geometry(); }

void VeConfirmSheet::open() {
  setGeometry(parentWidget()->rect());
  // A hidden widget gets its resize event only when shown, so the card is placed here directly.
  place();
  show();
  raise();
  cancel_->setFocus(Qt::OtherFocusReason);
}

void VeConfirmSheet::cancel() { answer(false); }

// The flag is set before anything is emitted, so a slot that calls cancel() sets off no second
// answer. deleteLater() waits for the event loop, which keeps the sheet valid through `finished`;
// a slot must not delete it directly.
void VeConfirmSheet::answer(bool confirm) {
  if (answered_) return;
  answered_ = true;
  hide();
  if (confirm)
    Q_EMIT confirmed();
  else
    Q_EMIT cancelled();
  Q_EMIT finished();
  deleteLater();
}

void VeConfirmSheet::place() {
  // In a window 300 wide this gives min(340, 252) = 252; the floor is 160. The width is fixed
  // before the height is asked for, because wrapped text grows taller as it narrows.
  const int width = std::max(160, std::min(cardWidth, this->width() - 2 * margin));
  card_->setFixedWidth(width);
  // heightForWidth() is -1 when nothing in the layout depends on the width; the size hint serves
  // then.
  const int height = card_->layout()->heightForWidth(width) > 0 ? card_->layout()->heightForWidth(width)
                                                                 : card_->sizeHint().height();
  // A little above the middle, and never over the window's edge however long the title.
  const int top = std::max(margin, (this->height() - height) / 3);
  // A 400-high card in a 300-high window gets top 24 and is cut to 300 - 24 - 12 = 264.
  card_->setGeometry((this->width() - width) / 2, top, width, std::min(height, this->height() - top - margin / 2));
}

bool VeConfirmSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void VeConfirmSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void VeConfirmSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The window beneath dims: it cannot be used while the question is open.
  QColor dim(0, 0, 0);
  dim.setAlphaF(Theme::scheme() == ColorScheme::dark ? 0.45f : 0.25f);
  painter.fillRect(rect(), dim);
  // Painted by the sheet, since the card can't draw outside its own rectangle.
  paint::softShadow(painter, card_->geometry(), sheetRadius, 18, QPointF(0, 8), 0.22, 6);
}

void VeConfirmSheet::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      answer(false);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // The focused button answers; Cancel has the focus first.
      if (focusWidget() == action_)
        answer(true);
      else
        answer(false);
      return;
    default:
      // Keys stay here: nothing beneath the sheet may act on them.
      event->accept();
  }
}

// The direction doesn't matter with two buttons. Returning true ends the search for a next widget,
// so Tab doesn't take the focus out of the sheet.
bool VeConfirmSheet::focusNextPrevChild(bool) {
  // Tab moves between the two buttons only.
  (focusWidget() == cancel_ ? static_cast<QWidget*>(action_) : cancel_)->setFocus(Qt::TabFocusReason);
  return true;
}

}  // namespace velto
