/*
 * Builds the popover's column of cards, rows and buttons, and keeps it in line with a
 * PopoverState. The constructor creates the fixed parts once, in their order from top to bottom;
 * setState then shows, hides and fills them, and adds the widgets for offers, transfers and
 * devices. Input goes the other way: each control calls a function of PopoverActions, if it is
 * set, and changes nothing here itself. What the user sees next comes with the next setState,
 * which ends by fitting the view's height to its content.
 */
#include "app/windows/PopoverView.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/windows/RecentRows.hpp"
#include "platform/qt/WindowVisibilityReader.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/transfers/IncomingProgressRow.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/transfers/ReceivingCard.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/RoundedSurface.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeMenu.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/design/CopyDrop.hpp"

namespace velto {
namespace {

// Reads its colour from the theme at each paint, so a repaint is enough to follow a change of
// theme.
class Hairline : public QWidget {
 public:
  explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Theme::color(ColorToken::veLine));
  }
};

// The bottom bar out of the column: drawn on the popover's background, with its margins.
class FooterHolder : public QWidget {
 public:
  // Created without a parent, so whoever receives it must place or delete it. Adding the bar to
  // the layout makes the holder the bar's parent.
  FooterHolder(QWidget* bar, const QMargins& margins) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margins);
    layout->addWidget(bar);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground)); }
};

// Makes an empty holder without margins, so that only its children take room. Its layout is a
// QVBoxLayout, which the casts in placeInOrder, setWaitingSends and the constructor count on.
QWidget* stack(QWidget* parent, int spacing) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return holder;
}

// Re-places `widgets` in `holder`'s vertical layout, in order.
template <class Widget>
void placeInOrder(QWidget* holder, const std::vector<Widget*>& widgets) {
  auto* layout = static_cast<QVBoxLayout*>(holder->layout());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    // After step i the first i + 1 places hold the wanted widgets. With B, A, C in the layout and
    // A, B, C wanted, step 0 moves A to the front, and the other steps put B and C back where they
    // are.
    layout->removeWidget(widgets[i]);
    layout->insertWidget(int(i), widgets[i]);
    // A child created after its parent was shown stays hidden until it is shown itself.
    widgets[i]->show();
  }
  // An empty holder is hidden, not just left without height, since the column would still put its
  // spacing around it.
  holder->setVisible(!widgets.empty());
}

}  // namespace

// The order in which parts are added to the column is their order on screen, and visibleElements()
// reports it. Handlers test their action at the click, so a caller may leave any of these
// functions unset.
PopoverView::PopoverView(PopoverActions actions, MacRecentActions::Services services, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), services_(services) {
  setFixedWidth(fixedWidth);
  setAutoFillBackground(false);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(16);

  // 1. Receiving card.
  receiving_ = new ReceivingCard(true, {}, std::nullopt, this);
  connect(receiving_, &ReceivingCard::toggled, this, [this](bool on) {
    if (actions_.setReceiving) actions_.setReceiving(on);
  });
  column_->addWidget(receiving_);

  // 2. Notice line.
  notice_ = new RoundedSurface(ColorToken::veAccentSoft, 12, this);
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(10, 10, 10, 10);
  noticeText_ = new VeText({}, textFont(TextStyle::caption), ColorToken::veInk, notice_);
  noticeText_->setMaxLines(0);
  noticeRow->addWidget(noticeText_, 1, Qt::AlignTop);
  auto* dismiss = new VeTextButton({}, textFont(TextStyle::caption), ColorToken::veMuted, QStringLiteral("xmark"), notice_);
  dismiss->setAccessibleName(QStringLiteral("Dismiss"));
  // As tall as a caption line, beside the first: the notice is its text and padding, not a
  // button's height.
  dismiss->setFixedHeight(int(std::ceil(QFontMetricsF(dismiss->font()).lineSpacing())));
  dismissNotice_ = dismiss;
  connect(dismiss, &QAbstractButton::clicked, this, [this] {
    if (actions_.dismissNotice) actions_.dismissNotice();
  });
  noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
  column_->addWidget(notice_);

  // 3. "Finish setup".
  finishSetup_ = new VeTextButton(QStringLiteral("Finish setup"), textFont(TextStyle::body), ColorToken::veAccent,
                                  QStringLiteral("sparkles"), this);
  connect(finishSetup_, &QAbstractButton::clicked, this, [this] {
    if (actions_.finishSetup) actions_.finishSetup();
  });
  column_->addWidget(finishSetup_);

  // 4. Offers, 5. the pairing row, 6. incoming transfers.
  offers_ = stack(this, 16);
  column_->addWidget(offers_);
  pairingRow_ = new VeTextButton(QStringLiteral("Pairing in progress: show code"), textFont(TextStyle::body),
                                 ColorToken::veInk, QStringLiteral("number.square"), this);
  connect(pairingRow_, &QAbstractButton::clicked, this, [this] {
    if (actions_.showPairing) actions_.showPairing();
  });
  column_->addWidget(pairingRow_);
  transfers_ = stack(this, 16);
  column_->addWidget(transfers_);

  // 7. "Send to".
  sendTo_ = new VeGroup(QStringLiteral("Send to · click or drop files"), QStringLiteral("Add device"),
                        [this] {
                          if (actions_.addDevice) actions_.addDevice();
                        },
                        std::nullopt, false, 6, 14, this);
  // This text and the grid below are both rows of the group; setState shows exactly one of them.
  emptyDevices_ = new VeText(QStringLiteral("Add your phone or another computer to send it files."),
                             textFont(TextStyle::callout), ColorToken::veMuted, sendTo_->surface());
  emptyDevices_->setMaxLines(0);
  emptyDevices_->setAlignment(Qt::AlignHCenter);
  emptyDevices_->setMinimumTextHeight(50);
  sendTo_->addRow(emptyDevices_);
  deviceGrid_ = new QWidget(sendTo_->surface());
  gridLayout_ = new QGridLayout(deviceGrid_);
  gridLayout_->setContentsMargins(0, 0, 0, 0);
  gridLayout_->setHorizontalSpacing(6);
  gridLayout_->setVerticalSpacing(14);
  // Equal stretch gives each of the four columns a quarter of the width even when it is empty, so
  // a single device does not spread over the whole row.
  for (int column = 0; column < 4; ++column) gridLayout_->setColumnStretch(column, 1);
  sendTo_->addRow(deviceGrid_);
  column_->addWidget(sendTo_);

  // 8. The drop shelf's waiting sends.
  waitingSlot_ = stack(this, 0);
  waitingSlot_->hide();
  column_->addWidget(waitingSlot_);

  // 9. "Recent"; its "See all" shows only while there are more items than rows.
  recent_ = new VeGroup(QStringLiteral("Recent"), QStringLiteral("See all"),
                        [this] {
                          if (actions_.seeAllRecents) actions_.seeAllRecents();
                        },
                        std::nullopt, false, 12, 0, this);
  emptyRecent_ = new VeText(QStringLiteral("What you send and receive shows up here."), textFont(TextStyle::callout),
                            ColorToken::veMuted, recent_->surface());
  emptyRecent_->setMaxLines(0);
  emptyRecent_->setMinimumTextHeight(44);
  // The box adds 12 pixels above the text. setState hides this box through the text's parent, as
  // hiding only the text would leave the margin.
  auto* emptyBox = new QWidget(recent_->surface());
  auto* emptyLayout = new QVBoxLayout(emptyBox);
  emptyLayout->setContentsMargins(0, 12, 0, 0);
  emptyLayout->addWidget(emptyRecent_);
  recent_->addRow(emptyBox);
  // The item rows get a holder of their own, since RecentRows works on a QVBoxLayout that holds
  // nothing else.
  auto* rowsHolder = stack(recent_->surface(), 0);
  recent_->addRow(rowsHolder);
  recentRows_ = std::make_unique<RecentRows>(static_cast<QVBoxLayout*>(rowsHolder->layout()), rowsHolder, services_);
  column_->addWidget(recent_);

  // 10. The update row.
  update_ = new VeTextButton({}, textFont(TextStyle::caption, QFont::DemiBold), ColorToken::veAccent, {}, this);
  connect(update_, &QAbstractButton::clicked, this, [this] {
    if (actions_.installUpdate) actions_.installUpdate();
  });
  column_->addWidget(update_);

  // 11. The bottom bar.
  bottomBar_ = new QWidget(this);
  auto* bar = new QVBoxLayout(bottomBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(10);
  bar->addWidget(new Hairline(bottomBar_));
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  auto* downloads = new VeTextButton(QStringLiteral("Open Downloads"), textFont(TextStyle::callout), ColorToken::veInk,
                                     {}, bottomBar_);
  connect(downloads, &QAbstractButton::clicked, this, [this] {
    if (actions_.openDownloads) actions_.openDownloads();
  });
  auto* settings =
      new VeTextButton(QStringLiteral("Settings…"), textFont(TextStyle::callout), ColorToken::veInk, {}, bottomBar_);
  connect(settings, &QAbstractButton::clicked, this, [this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  more_ = new QToolButton(bottomBar_);
  more_->setAutoRaise(true);
  more_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("ellipsis.circle"), 36, Theme::color(ColorToken::veInk))));
  more_->setIconSize(QSize(18, 18));
  more_->setAccessibleName(QStringLiteral("More"));
  more_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
  more_->setCursor(Qt::PointingHandCursor);
  // Built afresh at each click: what it offers follows the state.
  connect(more_, &QToolButton::clicked, this, [this] {
    QMenu* menu = makeMoreMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Lines up the right edges of menu and button: for a button 26 wide and a menu 200 wide, x is
    // -174, so the menu spans -174 to 26, just below the button. The size hint is used because the
    // menu has not been shown and has no final size yet.
    menu->popup(more_->mapToGlobal(QPoint(more_->width() - menu->sizeHint().width(), more_->height())));
  });
  buttons->addWidget(downloads);
  buttons->addStretch(1);
  buttons->addWidget(settings);
  buttons->addWidget(more_);
  bar->addLayout(buttons);
  column_->addWidget(bottomBar_);

  visibility_ = new WindowVisibilityReader(this, [this](bool visible) {
    if (actions_.visibilityChanged) actions_.visibilityChanged(visible);
  });

  // Brings the parts to the look of a default state before the first real one arrives. It must
  // stay last, because setState touches nearly every widget created above.
  PopoverState empty;
  setState(empty);
}

PopoverView::~PopoverView() {
  // Its last report (hidden) must reach the actions while they still exist.
  delete visibility_;
}

void PopoverView::paintEvent(QPaintEvent*) {
  // The design's background, not the window's grey, wherever the popover shows.
  QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground));
}

// The handlers copy their functions, while the enabled state of the update item is read once, as
// the menu is built. A menu that is already open does not follow a later setState.
QMenu* PopoverView::makeMoreMenu(QWidget* parent) const {
  auto* menu = new VeMenu(parent);
  const PopoverActions& actions = actions_;
  auto add = [&](const QString& title, const std::function<void()>& action) {
    QAction* item = menu->addAction(title);
    connect(item, &QAction::triggered, menu, [action] {
      if (action) action();
    });
    return item;
  };
  add(QStringLiteral("Keep Open to Drag Files…"), actions.keepOpenToDrag);
  add(QStringLiteral("Check for Updates…"), actions.installUpdate)->setEnabled(state_.canCheckForUpdates);
  add(QStringLiteral("Show Welcome"), actions.showWelcome);
  menu->addSeparator();
  add(QStringLiteral("Quit Velto"), actions.quit);
  return menu;
}

QWidget* PopoverView::detachFooter() {
  // The bar is about to leave the column, where visibleElements() looks for parts; the flag makes
  // it add the bar separately.
  footerDetached_ = true;
  column_->removeWidget(bottomBar_);
  // Below the column's bottom margin, which stands for the spacing above the bar.
  const QMargins column = column_->contentsMargins();
  auto* holder = new FooterHolder(bottomBar_, QMargins(column.left(), 0, column.right(), column.bottom()));
  // Moving a widget to another parent hides it, so it has to be shown again.
  bottomBar_->show();
  adjustSize();
  return holder;
}

// The slot becomes the group's parent and thereby its owner. Passing null clears the slot's layout
// and hides the slot.
void PopoverView::setWaitingSends(QWidget* group) {
  auto* layout = static_cast<QVBoxLayout*>(waitingSlot_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) delete item;
  waitingGroup_ = group;
  if (group) {
    group->setParent(waitingSlot_);
    layout->addWidget(group);
    // The group hides itself while nothing waits; the slot, and its spacing, follow it.
    group->installEventFilter(this);
  }
  // isHidden() tells whether the group itself was hidden. isVisible() would also be false because
  // of a hidden slot, and the slot could then never come back.
  waitingSlot_->setVisible(group != nullptr && !group->isHidden());
}

// ShowToParent and HideToParent arrive when the group's own state changes, even while the slot or
// the whole popover is hidden. A LayoutRequest means that the group's content changed, so the
// height is fitted again. The event is only observed and goes on to the group.
bool PopoverView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == waitingGroup_ && waitingGroup_ &&
      (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
       event->type() == QEvent::LayoutRequest)) {
    waitingSlot_->setVisible(!waitingGroup_->isHidden());
    adjustSize();
  }
  return QWidget::eventFilter(watched, event);
}

// Offers, transfers and devices follow the same pattern: reconcileItems pairs each item with a
// widget by the item's id and calls the given function to make a widget, then the widget is filled
// and put in its place. The lists of cards, rows and buttons are rebuilt each time, in the order
// of the pairs.
void PopoverView::setState(const PopoverState& state) {
  // Kept for makeMoreMenu, which is called later and needs to know whether updates can be checked.
  state_ = state;
  receiving_->setState(state.receiving, state.deviceName, std::nullopt, state.advertising);

  notice_->setVisible(state.notice.has_value());
  // Without a notice the text is emptied as well, so the hidden line keeps no old message.
  noticeText_->setText(state.notice.value_or(QString()));
  finishSetup_->setVisible(state.onboardingPending);

  const auto cards = offerChildren_.reconcileItems(
      state.offers, [](const SharedOfferPrompt& prompt) { return prompt->id; },
      [this](const std::string&) {
        auto* card = new IncomingRequestCard(OfferPrompt{}, offers_);
        // The card starts with an empty prompt and gets its real one below. The handler therefore
        // asks the card for its prompt at the decision and does not capture one here.
        connect(card, &IncomingRequestCard::decided, this, [this, card](OfferDecision decision) {
          if (actions_.decide) actions_.decide(card->prompt(), decision);
        });
        return card;
      });
  offerCards_.clear();
  for (const auto& [card, prompt] : cards) {
    // A card that already holds this prompt is left alone, so a state that changes something else
    // does not set it again.
    if (card->sharedPrompt() != *prompt) card->setPrompt(*prompt);
    offerCards_.push_back(card);
  }
  placeInOrder(offers_, offerCards_);

  pairingRow_->setVisible(state.pairingInProgress);

  std::vector<PopoverTransfer> transfers = state.transfers;
  // Sorting by id keeps each row in its place from one state to the next, whatever order the
  // transfers arrive in: b, a is shown as a, b. The sort works on a copy because the state is
  // const.
  std::stable_sort(transfers.begin(), transfers.end(),
                   [](const PopoverTransfer& a, const PopoverTransfer& b) { return a.id < b.id; });
  const auto rows = transferChildren_.reconcileItems(
      transfers, [](const PopoverTransfer& transfer) { return transfer.id; },
      [this](const std::string&) { return new IncomingProgressRow(transfers_); });
  transferRows_.clear();
  for (const auto& [row, transfer] : rows) {
    row->setTransfer(transfer->senderName, transfer->total, transfer->fraction);
    transferRows_.push_back(row);
  }
  placeInOrder(transfers_, transferRows_);

  const auto buttons = deviceChildren_.reconcileItems(
      state.devices, [](const PopoverDevice& device) { return device.id; },
      [this](const std::string&) { return new PopoverDeviceButton(actions_, deviceGrid_); });
  while (gridLayout_->count() > 0) delete gridLayout_->takeAt(0);
  // The layout was emptied just above, which deletes the layout items but not the buttons. Adding
  // them anew closes the gaps that removed devices leave.
  deviceButtons_.clear();
  for (const auto& [button, device] : buttons) {
    button->setDevice(*device);
    // Fills rows of four from the left: the sixth button has index 5 and goes to row 1, column 1,
    // both counted from 0.
    const int index = int(deviceButtons_.size());
    gridLayout_->addWidget(button, index / 4, index % 4, Qt::AlignTop);
    button->show();
    deviceButtons_.push_back(button);
  }
  emptyDevices_->setVisible(deviceButtons_.empty());
  deviceGrid_->setVisible(!deviceButtons_.empty());

  // Limits the copy below to entries that exist: with fewer items than shownRecents, the end of
  // the range is the end of the list.
  const std::size_t shown = std::min(state.recents.size(), shownRecents);
  recentRows_->setEntries(std::vector<RecentEntry>(state.recents.begin(), state.recents.begin() + long(shown)),
                          state.now.isValid() ? state.now : QDateTime::currentDateTime());
  // Exactly shownRecents items all fit, so the button appears only from one more.
  recent_->label()->actionButton()->setVisible(state.recents.size() > shownRecents);
  emptyRecent_->parentWidget()->setVisible(shown == 0);

  update_->setVisible(state.availableVersion.has_value());
  update_->setText(QStringLiteral("Velto ") + state.availableVersion.value_or(QString()) +
                   QStringLiteral(" is available. Install…"));
  // updateGeometry tells a surrounding layout about the new size hint, and adjustSize applies it
  // when there is none. As the width is fixed, only the height changes.
  updateGeometry();
  adjustSize();
}

QWidget* PopoverView::element(Element element) const {
  switch (element) {
    case Element::receivingCard: return receiving_;
    case Element::notice: return notice_;
    case Element::finishSetup: return finishSetup_;
    case Element::offers: return offers_;
    case Element::pairingRow: return pairingRow_;
    case Element::transfers: return transfers_;
    case Element::sendTo: return sendTo_;
    case Element::waitingSends: return waitingSlot_;
    case Element::recent: return recent_;
    case Element::updateRow: return update_;
    case Element::bottomBar: return bottomBar_;
  }
  return nullptr;
}

// Walks the column and looks up each widget among the elements, so the result is in screen order.
// The inner loop covers every element only while receivingCard is the first and bottomBar the last
// in the enum. isHidden() looks at the part itself, so the answer is also right while the popover
// is closed.
std::vector<PopoverView::Element> PopoverView::visibleElements() const {
  std::vector<Element> shown;
  for (int i = 0; i < column_->count(); ++i) {
    QWidget* widget = column_->itemAt(i)->widget();
    for (int e = int(Element::receivingCard); e <= int(Element::bottomBar); ++e) {
      if (element(Element(e)) == widget && !widget->isHidden()) shown.push_back(Element(e));
    }
  }
  // A detached bar is no longer in the column; it stands below it and so comes last.
  if (footerDetached_ && !bottomBar_->isHidden()) shown.push_back(Element::bottomBar);
  return shown;
}

// The button fills its grid cell, so a drop beside the circle but within the cell also reaches it.
// A click opens the device's menu below the circle's left edge.
PopoverDeviceButton::PopoverDeviceButton(const PopoverActions& actions, QWidget* parent)
    : DeviceCircle(52, std::nullopt, parent), actions_(actions) {
  setAcceptDrops(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(this, &QAbstractButton::clicked, this, [this] {
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(circleRect().bottomLeft().toPoint()));
  });
}

void PopoverDeviceButton::setDevice(const PopoverDevice& device) {
  // Kept because the menu and the drop need the id and name later, when only the button is at
  // hand.
  device_ = device;
  DeviceCircle::setDevice(device.name, device.platform, device.known, device.ready);
  setIndicator(device.indicator);
}

QMenu* PopoverDeviceButton::makeMenu(QWidget* parent) const {
  auto* menu = new VeMenu(parent);
  // The handlers get copies of the id and name: if setDevice gives the button other values while
  // the menu is open, the menu still acts on the device it was opened for.
  const std::string id = device_.id;
  const QString name = device_.name;
  const PopoverActions& actions = actions_;
  connect(menu->addAction(QStringLiteral("Choose Files…")), &QAction::triggered, menu, [&actions, id, name] {
    if (actions.chooseFiles) actions.chooseFiles(id, name);
  });
  connect(menu->addAction(QStringLiteral("Send Clipboard")), &QAction::triggered, menu, [&actions, id, name] {
    if (actions.sendClipboard) actions.sendClipboard(id, name);
  });
  // Offered only for a device that is nearby and not yet known.
  if (device_.nearby && !device_.known) {
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Add as My Device")), &QAction::triggered, menu, [&actions, id] {
      if (actions.addAsMyDevice) actions.addAsMyDevice(id);
    });
  }
  return menu;
}

void PopoverDeviceButton::dragEnterEvent(QDragEnterEvent* event) {
  // Without acceptance here Qt delivers no drop. Any URL will do at this stage; dropEvent sorts
  // out which of them are files.
  if (event->mimeData()->hasUrls()) acceptAsCopy(*event);
}

void PopoverDeviceButton::dragMoveEvent(QDragMoveEvent* event) {
  // Each move is answered by the same test as the entry, so the copy action stays in force until
  // the drop.
  if (event->mimeData()->hasUrls()) acceptAsCopy(*event);
}

void PopoverDeviceButton::dropEvent(QDropEvent* event) {
  // Only the file URLs are kept. A dragged web link passes the test on entry but leaves this list
  // empty, and the drop is refused.
  const QList<QUrl> files = DevicePicker::fileURLs(event->mimeData()->urls());
  if (files.isEmpty()) {
    event->setAccepted(false);
    return;
  }
  // When the drop cannot be taken as a copy, nothing is sent.
  if (!acceptAsCopy(*event)) return;
  if (actions_.sendFiles) actions_.sendFiles(device_.id, device_.name, files);
}

}  // namespace velto
