#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/OutgoingItem.hpp"
#include "kit/DevicePlatform.hpp"
#include "kit/NearbyDevice.hpp"
#include "ui/design/KeyedChildren.hpp"
#include "ui/devices/SendIndicator.hpp"

class QMenu;

namespace velto {

class DeviceListWatch;
class DeviceTile;
class FlowGridLayout;
class SendController;
class VeltoCore;
class VeText;
class VeTextButton;

// The device chooser that sends a list of items: "My devices" (every paired device, in view or
// not) and "Nearby" (devices in view that are not paired), each a grid of tiles. A click on a
// busy tile cancels its send; otherwise it sends the items, or, with no items, asks the caller.
// Files dropped on a tile and "Add Device" on a nearby tile go to the caller.
//
// Built over the hub and a send controller it shows their devices and states as they change
// and sends through the controller; built with plain actions it shows what it is given.
class DevicePicker : public QWidget {
  Q_OBJECT
 public:
  struct Device {
    std::string id;
    QString name;  // as the tile shows it
    DevicePlatform platform = DevicePlatform::macos;
    QString subtitle;  // the idle status line
    SendIndicator indicator;
  };

  // What the caller does with a choice; an absent function also removes what offers it.
  struct Actions {
    std::function<void(const std::string& id, const QString& name)> send;
    std::function<void(const std::string& id)> cancel;
    std::function<void(const std::string& id, const QString& name)> tapWithoutItems;
    std::function<void(const std::string& id)> addDevice;  // "Add Device" in a nearby tile's menu
    std::function<void()> showNearby;                      // the "Add device" header button
    std::function<void(const std::string& id, const QString& name, const QList<QUrl>& files)> drop;
  };

  enum class Click { cancel, send, tapWithoutItems, nothing };
  // What a click on a tile does, from the state the tile showed.
  static Click clickAction(bool busy, bool hasItems, bool hasTapWithoutItems);
  // The file URLs among dropped URLs, in their order.
  static QList<QUrl> fileURLs(const QList<QUrl>& urls);
  // The idle line of a paired device: "Ready" in view, "Open Velto on iPhone" for an iPhone
  // away, else "Not nearby".
  static QString knownSubtitle(bool inView, DevicePlatform platform);
  static QString nearbySubtitle() { return QStringLiteral("Will ask to accept"); }

  // What the screen that shows a picker over the hub does with a choice; an absent function
  // also removes what offers it.
  struct Callbacks {
    std::function<void(const NearbyDevice& device)> onAddDevice;
    std::function<void()> onShowNearby;
    std::function<void(const std::string& id, const QString& name, const QList<QUrl>& files)> onDrop;
    std::function<void(const std::string& id, const QString& name)> onTapWithoutItems;
  };

  explicit DevicePicker(Actions actions, QWidget* parent = nullptr);
  // The hub's paired devices and the unpaired ones in view, each in its send state from
  // `sender`; a click sends `items` through `sender` or cancels the send under way. The hub and
  // the controller must outlive the picker. The picker does not hold the browser: the screen
  // that shows it does, while it is shown.
  DevicePicker(VeltoCore& core, SendController& sender, std::vector<OutgoingItem> items, Callbacks callbacks,
               QWidget* parent = nullptr);
  ~DevicePicker() override;

  // What a click sends (bound picker).
  void setItems(std::vector<OutgoingItem> items);

  void setItemsPresent(bool present);
  void setDevices(const std::vector<Device>& mine, const std::vector<Device>& nearby);

  DeviceTile* tile(const std::string& id) const;
  std::vector<DeviceTile*> myTiles() const { return myTiles_; }
  std::vector<DeviceTile*> nearbyTiles() const { return nearbyTiles_; }
  VeTextButton* addDeviceButton() const { return addDevice_; }
  VeText* myDevicesHint() const { return myHint_; }
  QWidget* nearbyHint() const { return nearbyHint_; }
  // The context menu of a tile: "Add Device" for a nearby tile when the caller can add one,
  // an empty menu for other nearby tiles, none for paired tiles.
  QMenu* makeContextMenu(const std::string& id, QWidget* parent) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<DeviceTile*> place(KeyedChildren<std::string, DeviceTile>& tiles, FlowGridLayout* grid,
                                 const std::vector<Device>& devices, bool known);
  void clicked(DeviceTile* tile);
  // What the bound picker's tiles do: send and cancel through the controller, and hand the
  // browsed record of a nearby tile to "Add Device". Made before the picker is: the actions
  // reach it only when called.
  static Actions boundActions(DevicePicker* picker, Callbacks callbacks);
  // Shows the hub's devices and the controller's states as they are now.
  void refresh();

  Actions actions_;
  bool hasItems_ = false;
  KeyedChildren<std::string, DeviceTile> mine_;
  KeyedChildren<std::string, DeviceTile> nearby_;
  std::vector<DeviceTile*> myTiles_;
  std::vector<DeviceTile*> nearbyTiles_;
  FlowGridLayout* myGrid_;
  FlowGridLayout* nearbyGrid_;
  VeText* myHint_;
  QWidget* nearbyHint_;
  VeTextButton* addDevice_ = nullptr;

  // Bound to the hub:
  VeltoCore* core_ = nullptr;
  SendController* sender_ = nullptr;
  std::vector<OutgoingItem> items_;
  std::vector<NearbyDevice> nearbyShown_;
  std::unique_ptr<DeviceListWatch> watch_;
};

}  // namespace velto
