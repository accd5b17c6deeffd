#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "kit/DevicePlatform.hpp"
#include "ui/KeyedChildren.hpp"
#include "ui/SendIndicator.hpp"

class QMenu;

namespace velto {

class DeviceTile;
class FlowGridLayout;
class VeText;
class VeTextButton;

// The device chooser that sends a list of items: "My devices" (every paired device, in view or
// not) and "Nearby" (devices in view that are not paired), each a grid of tiles. A click on a
// busy tile cancels its send; otherwise it sends the items, or, with no items, asks the caller.
// Files dropped on a tile and "Add Device" on a nearby tile go to the caller.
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

  explicit DevicePicker(Actions actions, QWidget* parent = nullptr);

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
};

}  // namespace velto
