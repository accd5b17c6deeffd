#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/MacRecentActions.hpp"
#include "app/windows/RecentEntry.hpp"
#include "kit/DevicePlatform.hpp"
#include "server/OfferPrompt.hpp"
#include "ui/devices/DeviceCircle.hpp"
#include "ui/design/KeyedChildren.hpp"
#include "ui/devices/SendIndicator.hpp"

class QGridLayout;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace velto {

class IncomingProgressRow;
class IncomingRequestCard;
class ReceivingCard;
class RecentRows;
class VeGroup;
class VeText;
class VeTextButton;
class WindowVisibilityReader;

// One device of the popover's "Send to" grid: paired devices in view, unpaired devices in view,
// then paired devices that are away.
struct PopoverDevice {
  std::string id;
  QString name;
  DevicePlatform platform = DevicePlatform::macos;
  bool known = true;   // paired
  bool ready = true;   // in view now
  bool nearby = false; // an unpaired device in view, which can be added
  SendIndicator indicator;
};

struct PopoverTransfer {
  std::string id;
  QString senderName;
  std::int64_t total = 0;
  double fraction = 0;
};

// Everything the popover shows, as plain values.
struct PopoverState {
  bool receiving = true;
  // The announcement is in place: peers can see this device.
  bool advertising = true;
  QString deviceName;
  std::optional<QString> notice;
  bool onboardingPending = false;
  std::vector<SharedOfferPrompt> offers;  // oldest first
  bool pairingInProgress = false;   // an incoming pairing prompt or an outgoing pairing
  std::vector<PopoverTransfer> transfers;  // shown in id order
  std::vector<PopoverDevice> devices;
  std::vector<RecentEntry> recents;  // newest first, all of them
  std::optional<QString> availableVersion;
  bool canCheckForUpdates = false;
  QDateTime now;
};

// What the popover's controls ask for.
struct PopoverActions {
  std::function<void(bool on)> setReceiving;
  std::function<void()> dismissNotice;
  std::function<void()> finishSetup;
  std::function<void(const OfferPrompt& prompt, OfferDecision decision)> decide;
  std::function<void()> showPairing;
  std::function<void()> addDevice;  // the "Send to" group's "Add device"
  std::function<void(const std::string& id, const QString& name)> chooseFiles;
  std::function<void(const std::string& id, const QString& name)> sendClipboard;
  std::function<void(const std::string& id)> addAsMyDevice;
  std::function<void(const std::string& id, const QString& name, const QList<QUrl>& files)> sendFiles;
  std::function<void()> seeAllRecents;
  std::function<void()> installUpdate;  // the update row and "Check for Updates…"
  std::function<void()> openDownloads;
  std::function<void()> openSettings;
  std::function<void()> keepOpenToDrag;
  std::function<void()> showWelcome;
  std::function<void()> quit;
  // The popover's window became visible (true) or stopped being visible (false).
  std::function<void(bool visible)> visibilityChanged;
};

class PopoverDeviceButton;

// The popover: receiving card, notice, "Finish setup", offers, the pairing row, incoming
// transfers, the "Send to" grid, the drop shelf's waiting sends, recent items, the update row
// and the bottom bar, top to bottom, 380 wide; elements with nothing to show take no space. Its
// window takes the bottom bar below the scrolling part (detachFooter), so that "Open
// Downloads", "Settings…" and the More menu with "Quit Velto" stay in reach on a short screen.
class PopoverView : public QWidget {
  Q_OBJECT
 public:
  // The elements in their order, for tests and accessibility.
  enum class Element {
    receivingCard,
    notice,
    finishSetup,
    offers,
    pairingRow,
    transfers,
    sendTo,
    waitingSends,
    recent,
    updateRow,
    bottomBar,
  };
  static constexpr int fixedWidth = 380;
  static constexpr std::size_t shownRecents = 3;

  PopoverView(PopoverActions actions, MacRecentActions::Services services, QWidget* parent = nullptr);
  ~PopoverView() override;

  void setState(const PopoverState& state);
  // The drop shelf's list of waiting sends, between "Send to" and "Recent" (it hides itself
  // while nothing waits).
  void setWaitingSends(QWidget* group);

  // The elements that show, in order.
  std::vector<Element> visibleElements() const;
  QWidget* element(Element element) const;

  ReceivingCard* receivingCard() const { return receiving_; }
  VeText* noticeText() const { return noticeText_; }
  QAbstractButton* dismissNoticeButton() const { return dismissNotice_; }
  std::vector<IncomingRequestCard*> offerCards() const { return offerCards_; }
  std::vector<IncomingProgressRow*> transferRows() const { return transferRows_; }
  std::vector<PopoverDeviceButton*> deviceButtons() const { return deviceButtons_; }
  VeText* emptyDevicesText() const { return emptyDevices_; }
  VeGroup* sendToGroup() const { return sendTo_; }
  VeGroup* recentGroup() const { return recent_; }
  const RecentRows& recentRows() const { return *recentRows_; }
  VeText* emptyRecentText() const { return emptyRecent_; }
  VeTextButton* updateButton() const { return update_; }
  QToolButton* moreButton() const { return more_; }
  // The More menu as it is built when opened.
  QMenu* makeMoreMenu(QWidget* parent) const;
  // Takes the bottom bar out of the column, on the design's background with the column's
  // margins, for a window that keeps it in view below the rest while that scrolls; the window
  // owns what it takes. Called once.
  QWidget* detachFooter();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildRecentGroup(bool seeAll);

  PopoverActions actions_;
  MacRecentActions::Services services_;
  PopoverState state_;
  QVBoxLayout* column_;
  ReceivingCard* receiving_;
  QWidget* notice_;
  VeText* noticeText_;
  QAbstractButton* dismissNotice_;
  VeTextButton* finishSetup_;
  QWidget* offers_;
  KeyedChildren<std::string, IncomingRequestCard> offerChildren_;
  std::vector<IncomingRequestCard*> offerCards_;
  VeTextButton* pairingRow_;
  QWidget* transfers_;
  KeyedChildren<std::string, IncomingProgressRow> transferChildren_;
  std::vector<IncomingProgressRow*> transferRows_;
  VeGroup* sendTo_;
  VeText* emptyDevices_;
  QWidget* deviceGrid_;
  QGridLayout* gridLayout_;
  KeyedChildren<std::string, PopoverDeviceButton> deviceChildren_;
  std::vector<PopoverDeviceButton*> deviceButtons_;
  QWidget* waitingSlot_;
  QPointer<QWidget> waitingGroup_;
  VeGroup* recent_ = nullptr;
  bool recentHasSeeAll_ = false;
  std::unique_ptr<RecentRows> recentRows_;
  VeText* emptyRecent_ = nullptr;
  VeTextButton* update_;
  QWidget* bottomBar_;
  bool footerDetached_ = false;
  QToolButton* more_;
  WindowVisibilityReader* visibility_;
};

// One device of the grid: its circle, a menu on click ("Choose Files…", "Send Clipboard" and,
// for a nearby device that is not paired, "Add as My Device") and a drop target for files.
class PopoverDeviceButton : public DeviceCircle {
  Q_OBJECT
 public:
  PopoverDeviceButton(const PopoverActions& actions, QWidget* parent = nullptr);

  void setDevice(const PopoverDevice& device);
  const PopoverDevice& device() const { return device_; }
  QMenu* makeMenu(QWidget* parent) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  const PopoverActions& actions_;
  PopoverDevice device_;
};

}  // namespace velto
