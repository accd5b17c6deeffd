/*
 * Builds the send panel from a drop zone, a device list that scrolls beyond a height limit, and
 * two buttons, and passes what the user does on to a set of optional actions. Data comes in
 * through `setState`, which fills the children and then has the sizes worked out again. Staging
 * and clearing go out as actions, and the panel shows their result only with the next `setState`.
 */
#include "app/windows/SendPanelView.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "app/windows/SendDropZone.hpp"
#include "platform/qt/WindowVisibilityReader.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {

CappedScrollArea::CappedScrollArea(int maximum, QWidget* parent) : QScrollArea(parent), maximum_(maximum) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The fixed vertical policy makes the layout use exactly the height of `sizeHint`.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMaximumHeight(maximum);
  viewport()->setAutoFillBackground(false);
}

QSize CappedScrollArea::sizeHint() const {
  const QWidget* content = widget();
  if (!content) return {0, 0};
  // The viewport can have no width before the first layout, so the content's own preferred width
  // stands in. The height follows the content up to the maximum: with a maximum of 200, content of
  // 150 gives 150, and content of 500 gives 200 and scrolls.
  const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
  const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  return {content->sizeHint().width(), std::min(height, maximum_)};
}

// The minimum height equals the hint, so a tight layout cannot squeeze the list; the zero width
// lets it become narrower than its content.
QSize CappedScrollArea::minimumSizeHint() const { return {0, sizeHint().height()}; }

SendPanelView::SendPanelView(SendPanelActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 4, 16, 16);
  layout->setSpacing(14);

  auto* title = new QHBoxLayout;
  auto* heading = new VeText(QStringLiteral("Send"), textFont(TextStyle::headline), ColorToken::veInk, this);
  heading->setHeading(true);
  title->addWidget(heading);
  title->addStretch(1);
  auto* done = new VeTextButton(QStringLiteral("Done"), textFont(TextStyle::body), ColorToken::veAccent, {}, this);
  connect(done, &QAbstractButton::clicked, this, [this] {
    if (actions_.done) actions_.done();
  });
  done_ = done;
  title->addWidget(done);
  layout->addLayout(title);

  dropZone_ = new SendDropZone(this);
  dropZone_->onStage = [this](const QList<QUrl>& files) {
    if (actions_.stage) actions_.stage(files);
  };
  dropZone_->onClear = [this] {
    if (actions_.clear) actions_.clear();
  };
  layout->addWidget(dropZone_);

  scroll_ = new CappedScrollArea(maximumListHeight, this);
  // Read from the member, since the parameter has already been moved from.
  picker_ = new DevicePicker(actions_.picker);
  // The scroll area takes ownership of the picker, which is made without a parent. `setWidget`
  // also turns the picker's background filling on, so switching it off has to come afterwards.
  scroll_->setWidget(picker_);
  // The scroll area paints its content in the window colour; the panel's background shows through.
  picker_->setAutoFillBackground(false);
  layout->addWidget(scroll_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* clipboard = new VeBorderedButton(QStringLiteral("Send clipboard"), 40, this);
  clipboard->setSymbol(QStringLiteral("doc.on.clipboard"));
  clipboard_ = clipboard;
  connect(clipboard_, &QAbstractButton::clicked, this, [this] {
    if (actions_.stageClipboard) actions_.stageClipboard();
  });
  auto* choose = new VeBorderedButton(QStringLiteral("Choose files…"), 40, this);
  choose->setSymbol(QStringLiteral("folder"));
  choose_ = choose;
  connect(choose_, &QAbstractButton::clicked, this, [this] {
    if (actions_.chooseFiles) actions_.chooseFiles();
  });
  // Equal stretch factors let the two buttons share the row's spare width evenly.
  buttons->addWidget(clipboard_, 1);
  buttons->addWidget(choose_, 1);
  layout->addLayout(buttons);

  visibility_ = new WindowVisibilityReader(this, [this](bool visible) {
    if (actions_.visibilityChanged) actions_.visibilityChanged(visible);
  });
  setState({});
}

// Members are destroyed before the QWidget base deletes child objects, so a reader left to the
// base would outlive `actions_`.
SendPanelView::~SendPanelView() {
  // Its last report (hidden) must reach the actions while they still exist.
  delete visibility_;
}

void SendPanelView::setState(const SendPanelState& state) {
  dropZone_->setStaged(state.staged);
  picker_->setItemsPresent(!state.staged.empty());
  picker_->setDevices(state.mine, state.nearby);
  // The scroll area's hint is taken from the picker, so the picker is resized to its new devices
  // first, then the scroll area and the panel announce their changed sizes.
  picker_->adjustSize();
  scroll_->updateGeometry();
  updateGeometry();
}

}  // namespace velto
