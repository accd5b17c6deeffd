/*
 * Lists the waiting sends in a group that is rebuilt from waiting_ when the list really differs. A
 * click on a row's button only calls cancel_; the row disappears once a new list reaches
 * setWaiting. Built on a shelf, the queue's signal brings that list, while an owner that passes
 * plain values has to call setWaiting itself.
 */
#include "app/shelf/DropShelfWaitingGroup.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/shelf/DropShelfController.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

// The borderless x that drops one waiting send.
class CancelButton : public QAbstractButton {
 public:
  explicit CancelButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    // The button can be reached with the Tab key, but a click does not take the focus from
    // elsewhere.
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    Symbols::paintPalette(painter, QStringLiteral("xmark.circle.fill"), Symbols::box(QRectF(rect()).center(), 13),
                          Theme::color(ColorToken::veSurface), Theme::color(ColorToken::veMuted));
  }
};

}  // namespace

DropShelfWaitingGroup::DropShelfWaitingGroup(std::vector<QueuedSend> waiting, std::function<void(const QueuedSend&)> cancel,
                                             QWidget* parent)
    : QWidget(parent), cancel_(std::move(cancel)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  waiting_ = std::move(waiting);
  rebuild();
}

// Both lambdas hold the shelf by reference, so it must outlive this widget. The first list is
// already shown when the subscription begins.
DropShelfWaitingGroup::DropShelfWaitingGroup(DropShelfController& shelf, QWidget* parent)
    : DropShelfWaitingGroup(shelf.waiting(), [&shelf](const QueuedSend& send) { shelf.cancel(send); }, parent) {
  subscription_ = shelf.queue().subscribe([this, &shelf](const auto&) { setWaiting(shelf.waiting()); });
}

DropShelfWaitingGroup::~DropShelfWaitingGroup() = default;

QString DropShelfWaitingGroup::cancelLabel(const QueuedSend& send) {
  return QStringLiteral("Don't send ") + QString::fromStdString(send.title());
}

void DropShelfWaitingGroup::setWaiting(std::vector<QueuedSend> waiting) {
  // A queue signal can leave the visible list unchanged. Returning here keeps the existing rows,
  // and with them the keyboard focus or a button being pressed.
  if (waiting == waiting_) return;
  waiting_ = std::move(waiting);
  rebuild();
}

void DropShelfWaitingGroup::rebuild() {
  if (group_) {
    // The button that cancelled may be running its click: the old rows go once it returns.
    group_->hide();
    group_->deleteLater();
    // Cleared here because the return for an empty list below would otherwise leave group()
    // pointing at a widget about to be deleted.
    group_ = nullptr;
  }
  // A hidden widget gives up its place in the parent's layout, and a later non-empty list shows it
  // again.
  setVisible(!waiting_.empty());
  if (waiting_.empty()) {
    updateGeometry();
    return;
  }
  group_ = new VeGroup(QStringLiteral("Waiting to send"), std::nullopt, {}, std::nullopt, false, 12, 0, this);
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    const QueuedSend& send = waiting_[i];
    auto* trailing = new QWidget;
    auto* box = new QHBoxLayout(trailing);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    auto* device = new VeText(QStringLiteral("for ") + QString::fromStdString(send.deviceName),
                              textFont(TextStyle::caption), ColorToken::veMuted, trailing);
    device->setElideMode(Qt::ElideNone);
    box->addWidget(device, 0, Qt::AlignVCenter);
    auto* cancel = new CancelButton(trailing);
    cancel->setAccessibleName(cancelLabel(send));
    box->addWidget(cancel, 0, Qt::AlignVCenter);
    trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The flag is true while another row follows: with three sends it is true, true, false.
    auto* row = new VeRow(QString::fromStdString(send.title()), ColorToken::veInk, i + 1 < waiting_.size(), trailing);
    // A long title gives way (cut with an ellipsis); the device's name stays whole.
    row->titleText()->setMinimumWidth(40);
    group_->addRow(row);
    // The button keeps its own copy, since cancelling can replace waiting_ while the click is
    // still running, and a reference or an index into it would then no longer hold.
    const QueuedSend copy = send;
    connect(cancel, &QAbstractButton::clicked, this, [this, copy] {
      if (cancel_) cancel_(copy);
    });
  }
  layout_->addWidget(group_);
  updateGeometry();
}

}  // namespace velto
