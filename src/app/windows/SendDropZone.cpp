/*
 * A drop target that swaps between an empty hint and a preview of staged items. Drags with URLs
 * switch the highlight on, and a drop passes its files to `onStage`. The zone does not stage them
 * itself: what it shows changes only when its owner calls `setStaged`. That staged list also
 * decides the outline and the accessible name.
 */
#include "app/windows/SendDropZone.hpp"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Accessibility.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/design/CopyDrop.hpp"

namespace velto {
namespace {

// The "arrow.down.doc" symbol at 20 px in the muted colour.
class DropSymbol : public QWidget {
 public:
  explicit DropSymbol(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
    // The symbol is decoration; the zone's own accessible name already tells what it is for.
    hideFromAccessibility(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QStringLiteral("arrow.down.doc"), Symbols::box(QRectF(rect()).center(), 20),
                   Theme::color(ColorToken::veMuted));
  }
};

}  // namespace

SendDropZone::SendDropZone(QWidget* parent) : QWidget(parent) {
  // Without this Qt delivers no drag or drop events to the widget.
  setAcceptDrops(true);
  setMinimumHeight(76);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);

  // Both boxes are built once and stay in the layout; `setStaged` shows exactly one of them at a
  // time.
  stagedBox_ = new QWidget(this);
  auto* staged = new QVBoxLayout(stagedBox_);
  staged->setContentsMargins(0, 0, 0, 0);
  staged->setSpacing(6);
  preview_ = new ItemsPreview({}, stagedBox_);
  staged->addWidget(preview_);
  auto* row = new QHBoxLayout;
  row->addWidget(new VeText(QStringLiteral("Click a device to send"), textFont(TextStyle::caption),
                            ColorToken::veMuted, stagedBox_));
  row->addStretch(1);
  clear_ = new VeTextButton(QStringLiteral("Clear"), textFont(TextStyle::caption), ColorToken::veAccent, {}, stagedBox_);
  // The callback is looked up at the click, so it can be assigned after construction and may stay
  // empty.
  connect(clear_, &QAbstractButton::clicked, this, [this] {
    if (onClear) onClear();
  });
  row->addWidget(clear_);
  staged->addLayout(row);
  layout->addWidget(stagedBox_);

  emptyBox_ = new QWidget(this);
  auto* empty = new QVBoxLayout(emptyBox_);
  empty->setContentsMargins(0, 0, 0, 0);
  empty->setSpacing(6);
  empty->addWidget(new DropSymbol(emptyBox_), 0, Qt::AlignHCenter);
  hint_ = new VeText(QStringLiteral("Drop files here, then pick a device"), textFont(TextStyle::callout),
                     ColorToken::veMuted, emptyBox_);
  hint_->setAlignment(Qt::AlignHCenter);
  empty->addWidget(hint_);
  layout->addWidget(emptyBox_, 0, Qt::AlignVCenter);

  // Hides the staged box and sets the accessible name before the zone is first shown.
  setStaged({});
}

QString SendDropZone::accessibleLabel(std::size_t stagedCount) {
  if (stagedCount == 0) return QStringLiteral("Drop zone. Drop files to send.");
  return QStringLiteral("Ready to send ") +
         (stagedCount == 1 ? QStringLiteral("1 item") : QString::number(stagedCount) + QStringLiteral(" items"));
}

void SendDropZone::setStaged(const std::vector<ItemsPreview::Item>& staged) {
  // `dashed()` reads this copy while painting, so it is replaced before the repaint is asked for.
  staged_ = staged;
  preview_->setItems(staged);
  stagedBox_->setVisible(!staged.empty());
  emptyBox_->setVisible(staged.empty());
  setAccessibleName(accessibleLabel(staged.size()));
  update();
}

void SendDropZone::setTargeted(bool targeted) {
  // Repeated calls with the same value cost no repaint.
  if (dropTargeted_ == targeted) return;
  dropTargeted_ = targeted;
  update();
}

void SendDropZone::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  painter.fillPath(paint::continuousRoundedRect(box, 12),
                   Theme::color(dropTargeted_ ? ColorToken::veAccentSoft : ColorToken::veSurface));
  const QColor border = Theme::color(dropTargeted_ ? ColorToken::veAccent : ColorToken::veLineStrong);
  QPen pen = dashed() ? paint::dashedPen(border, 1.5, 5, 4, Qt::FlatCap) : QPen(border, 1.5);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A 1.5 wide pen reaches 0.75 to each side of its path. The radius is therefore 12 - 0.75 =
  // 11.25, which gives the outer edge of the stroke the same radius of 12 as the fill.
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(box, 1.5), 12 - 0.75));
}

void SendDropZone::dragEnterEvent(QDragEnterEvent* event) {
  // Only the presence of URLs is checked here; whether they are files is settled at the drop. A
  // drag that is not accepted leaves the zone without a highlight.
  if (!event->mimeData()->hasUrls() || !acceptAsCopy(*event)) return;
  setTargeted(true);
}

void SendDropZone::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) acceptAsCopy(*event);
}

void SendDropZone::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void SendDropZone::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the highlight is cleared here, before the paths that
  // refuse the drop.
  setTargeted(false);
  const QList<QUrl> files = DevicePicker::fileURLs(event->mimeData()->urls());
  if (files.isEmpty()) {
    // URLs alone are not enough: when none of them is a file, the drag's source is told that the
    // drop was not taken.
    event->setAccepted(false);
    return;
  }
  if (!acceptAsCopy(*event)) return;
  if (onStage) onStage(files);
}

}  // namespace velto
