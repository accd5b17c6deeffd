/*
 * Shows two grids of device tiles and turns clicks, drops and menu choices on them into calls of
 * the functions in `actions_`. Everything displayed passes through `setDevices`, which matches
 * tiles to device ids and refills the grids. The bound form sets up its own actions over the hub
 * and the send controller, and a watch calls `refresh`, which reads both and feeds `setDevices`.
 * The plain form uses the same tiles and event handling but leaves `core_` and `sender_` null, so
 * `refresh` belongs to the bound form alone.
 */
#include "ui/devices/DevicePicker.hpp"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include "core/SendController.hpp"
#include "core/VeltoCore.hpp"
#include "ui/devices/DeviceListWatch.hpp"
#include "ui/devices/DeviceTile.hpp"
#include "ui/design/FlowGridLayout.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeMenu.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/design/CopyDrop.hpp"

namespace velto {
namespace {


FlowGridLayout* makeGrid() { return new FlowGridLayout(DeviceTile::tileWidth, 8, 16); }

// Returns the box with only its title line in it, so the caller can add the hint and the grid
// below. `owner` is passed along because a layout is not a widget and can't be the label's parent.
// A null `action` leaves the right end of the title line empty.
QVBoxLayout* section(QVBoxLayout* parent, QWidget* owner, const QString& title, QWidget* action) {
  auto* box = new QVBoxLayout;
  box->setSpacing(10);
  auto* header = new QHBoxLayout;
  auto* label = new VeText(title, textFont(TextStyle::subheadline, QFont::DemiBold), ColorToken::veMuted, owner);
  label->setHeading(true);
  header->addWidget(label, 0, Qt::AlignVCenter);
  header->addStretch(1);
  if (action) header->addWidget(action, 0, Qt::AlignVCenter);
  box->addLayout(header);
  parent->addLayout(box);
  return box;
}

VeText* hint(const QString& text, QWidget* owner) {
  auto* label = new VeText(text, textFont(TextStyle::footnote), ColorToken::veMuted, owner);
  label->setMaxLines(0);
  return label;
}

}  // namespace

// Busy is tested first, so a tile that is sending cancels even when items are waiting: (true,
// true, true) gives `cancel`, (false, true, true) gives `send`, and (false, false, false) gives
// `nothing`.
DevicePicker::Click DevicePicker::clickAction(bool busy, bool hasItems, bool hasTapWithoutItems) {
  if (busy) return Click::cancel;
  if (hasItems) return Click::send;
  return hasTapWithoutItems ? Click::tapWithoutItems : Click::nothing;
}

QList<QUrl> DevicePicker::fileURLs(const QList<QUrl>& urls) {
  QList<QUrl> files;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) files.append(url);
  }
  return files;
}

// Being in view outweighs the platform: an iOS device in view reads "Ready", and only one away
// gets the prompt to open the app.
QString DevicePicker::knownSubtitle(bool inView, DevicePlatform platform) {
  if (inView) return QStringLiteral("Ready");
  if (platform == DevicePlatform::ios) return QStringLiteral("Open Velto on iPhone");
  return QStringLiteral("Not nearby");
}

DevicePicker::DevicePicker(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);

  // Without `showNearby` the button is never made; `addDevice_` stays null and the section is
  // built without a control.
  if (actions_.showNearby) {
    addDevice_ = new VeTextButton(QStringLiteral("Add device"), textFont(TextStyle::subheadline, QFont::DemiBold),
                                  ColorToken::veAccent, QStringLiteral("plus"), this);
    connect(addDevice_, &QAbstractButton::clicked, this, [this] { actions_.showNearby(); });
  }
  QVBoxLayout* mine = section(layout, this, QStringLiteral("My devices"), addDevice_);
  myHint_ = hint(QStringLiteral("No devices yet. Add one from Nearby to send without asking."), this);
  mine->addWidget(myHint_);
  myGrid_ = makeGrid();
  mine->addLayout(myGrid_);

  QVBoxLayout* nearby = section(layout, this, QStringLiteral("Nearby"), nullptr);
  nearbyHint_ = new QWidget(this);
  auto* looking = new QHBoxLayout(nearbyHint_);
  looking->setContentsMargins(0, 0, 0, 0);
  looking->setSpacing(8);
  auto* spinner = new SpinningArc(2, 1.5, nearbyHint_);
  spinner->setFixedSize(14, 14);
  looking->addWidget(spinner, 0, Qt::AlignVCenter);
  looking->addWidget(hint(QStringLiteral("Looking for devices on this network…"), nearbyHint_), 1);
  nearby->addWidget(nearbyHint_);
  nearbyGrid_ = makeGrid();
  nearby->addLayout(nearbyGrid_);
  layout->addStretch(1);

  // Starts from empty lists so that both hints are visible before any devices are given.
  setDevices({}, {});
}

// The actions are made with `this` before the object is built, which works because they only store
// the pointer. The constructor delegated to must therefore not call them or `refresh`; it creates
// no tiles, so nothing can be clicked yet. `core_` and `sender_` are set first here because
// `refresh` reads through both.
DevicePicker::DevicePicker(VeltoCore& core, SendController& sender, std::vector<OutgoingItem> items, Callbacks callbacks,
                           QWidget* parent)
    : DevicePicker(boundActions(this, std::move(callbacks)), parent) {
  core_ = &core;
  sender_ = &sender;
  setItems(std::move(items));
  watch_ = std::make_unique<DeviceListWatch>(core, &sender, [this] { refresh(); });
  refresh();
}

DevicePicker::~DevicePicker() = default;

DevicePicker::Actions DevicePicker::boundActions(DevicePicker* picker, Callbacks callbacks) {
  Actions actions;
  // `items_` is read at the moment of the click, so a later `setItems` applies to the next send
  // without binding the action again.
  actions.send = [picker](const std::string& id, const QString& name) {
    picker->sender_->send(picker->items_, id, name.toStdString());
  };
  actions.cancel = [picker](const std::string& id) { picker->sender_->cancel(id); };
  actions.tapWithoutItems = std::move(callbacks.onTapWithoutItems);
  // Wrapped only when the caller gave a function; otherwise `addDevice` stays empty and the tile's
  // menu gets no such entry.
  if (callbacks.onAddDevice) {
    // A copy of the browsed record: the caller may change the lists before it is done with it.
    actions.addDevice = [picker, add = std::move(callbacks.onAddDevice)](const std::string& id) {
      // The tile knows only its id, so the full record is looked up among the devices last shown.
      // If the id is no longer there, the caller isn't called.
      for (const NearbyDevice& device : picker->nearbyShown_) {
        if (device.id == id) return add(NearbyDevice(device));
      }
    };
  }
  actions.showNearby = std::move(callbacks.onShowNearby);
  actions.drop = std::move(callbacks.onDrop);
  return actions;
}

void DevicePicker::setItems(std::vector<OutgoingItem> items) {
  items_ = std::move(items);
  // Keeps the flag that decides clicks in step with the list. A plain picker has no list and sets
  // the flag directly.
  setItemsPresent(!items_.empty());
}

void DevicePicker::refresh() {
  std::vector<Device> mine, nearby;
  for (const KnownDevice& device : core_->myDevices()) {
    mine.push_back({device.id, QString::fromStdString(device.displayName()), device.platform,
                    knownSubtitle(core_->isNearby(device.id), device.platform),
                    SendIndicator::of(sender_->state(device.id))});
  }
  // Kept as a member, not a local, because "Add Device" later searches it by id. It is replaced
  // together with the tiles, so both describe the same devices.
  nearbyShown_ = core_->nearbyUnknown();
  for (const NearbyDevice& device : nearbyShown_) {
    nearby.push_back({device.id, QString::fromStdString(device.name), device.platform, nearbySubtitle(),
                      SendIndicator::of(sender_->state(device.id))});
  }
  setDevices(mine, nearby);
}

void DevicePicker::setItemsPresent(bool present) { hasItems_ = present; }

void DevicePicker::setDevices(const std::vector<Device>& mine, const std::vector<Device>& nearby) {
  myTiles_ = place(mine_, myGrid_, mine, true);
  nearbyTiles_ = place(nearby_, nearbyGrid_, nearby, false);
  // Each hint stands in for its grid: it is visible exactly while that grid has no tiles.
  myHint_->setVisible(myTiles_.empty());
  nearbyHint_->setVisible(nearbyTiles_.empty());
}

// Tiles are matched to devices by id. What is fixed for a tile's life, its id, drop support and
// handlers, is set where it is made; what can change is set in the loop below for new and kept
// tiles alike.
std::vector<DeviceTile*> DevicePicker::place(KeyedChildren<std::string, DeviceTile>& tiles, FlowGridLayout* grid,
                                             const std::vector<Device>& devices, bool known) {
  const auto placed = tiles.reconcileItems(
      devices, [](const Device& device) { return device.id; },
      [this](const std::string& id) {
        auto* tile = new DeviceTile(this);
        tile->setObjectName(QString::fromStdString(id));
        tile->setAcceptDrops(bool(actions_.drop));
        // Lets the picker handle drops and context menus for its tiles, with the device's id read
        // back from the tile's object name.
        tile->installEventFilter(this);
        connect(tile, &QAbstractButton::clicked, this, [this, tile] { clicked(tile); });
        return tile;
      });
  while (grid->count() > 0) delete grid->takeAt(0);
  // The grid has just been emptied of its layout items only. Deleting those leaves the tiles
  // alive, and the loop adds them again in the order of `devices`.
  std::vector<DeviceTile*> result;
  for (const auto& [tile, device] : placed) {
    tile->setDevice(device->name, device->platform, known, device->subtitle);
    tile->setIndicator(device->indicator);
    tile->setAccessibleDescription(device->indicator.busy() ? QStringLiteral("Cancels sending")
                                                            : QStringLiteral("Sends to this device"));
    grid->addWidget(tile);
    tile->show();
    result.push_back(tile);
  }
  return result;
}

DeviceTile* DevicePicker::tile(const std::string& id) const {
  // Paired tiles are searched first, so an id present in both grids yields the paired one.
  if (DeviceTile* found = mine_.find(id)) return found;
  return nearby_.find(id);
}

void DevicePicker::clicked(DeviceTile* tile) {
  const std::string id = tile->objectName().toStdString();
  // Decided by the indicator on the tile, not by asking the controller again, so the click does
  // what the user saw offered.
  switch (clickAction(tile->indicator().busy(), hasItems_, bool(actions_.tapWithoutItems))) {
    case Click::cancel:
      if (actions_.cancel) actions_.cancel(id);
      return;
    case Click::send:
      if (actions_.send) actions_.send(id, tile->name());
      return;
    // Needs no test for an empty function: `clickAction` gives this result only when the function
    // is there.
    case Click::tapWithoutItems: actions_.tapWithoutItems(id, tile->name()); return;
    case Click::nothing: return;
  }
}

QMenu* DevicePicker::makeContextMenu(const std::string& id, QWidget* parent) const {
  DeviceTile* found = nearby_.find(id);
  if (!found) return nullptr;
  auto* menu = new VeMenu(parent);
  if (actions_.addDevice) {
    QAction* add = menu->addAction(QStringLiteral("Add Device"));
    add->setIcon(QIcon(Symbols::pixmap(QStringLiteral("plus.circle"), 32, Theme::color(ColorToken::veInk))));
    auto addDevice = actions_.addDevice;
    // The function and the id are copied into the handler, and the menu is the connection's
    // context, so the connection ends with the menu.
    QObject::connect(add, &QAction::triggered, menu, [addDevice, id] { addDevice(id); });
  }
  return menu;
}

bool DevicePicker::eventFilter(QObject* watched, QEvent* event) {
  auto* tile = qobject_cast<DeviceTile*>(watched);
  if (!tile) return QWidget::eventFilter(watched, event);
  const std::string id = tile->objectName().toStdString();
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      // Only the presence of URLs is checked while dragging; whether any of them is a local file
      // is settled at the drop.
      if (actions_.drop && drag->mimeData()->hasUrls()) acceptAsCopy(*drag);
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // With no `drop` function the list is empty and the drop is refused below. One local file
      // and one web address dropped together leave a list of one.
      const QList<QUrl> files = actions_.drop ? fileURLs(drop->mimeData()->urls()) : QList<QUrl>{};
      if (files.isEmpty()) {
        drop->setAccepted(false);
        return true;
      }
      if (acceptAsCopy(*drop)) actions_.drop(id, tile->name(), files);
      return true;
    }
    case QEvent::ContextMenu: {
      if (QMenu* menu = makeContextMenu(id, this)) {
        // `popup` returns at once, so a menu that is shown has to delete itself on closing. An
        // empty one is never shown, would never close, and is deleted directly.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (!menu->isEmpty()) menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        else delete menu;
      }
      return true;
    }
    // Other events go on to the tile. The cases above return true, which keeps the tile's own
    // handlers from seeing them.
    default: return QWidget::eventFilter(watched, event);
  }
}

}  // namespace velto
