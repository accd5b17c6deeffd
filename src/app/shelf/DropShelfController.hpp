#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app/shelf/ShelfPanel.hpp"
#include "app/shelf/ShelfPorts.hpp"
#include "app/shelf/ShelfProbe.hpp"
#include "core/QueuedSend.hpp"
#include "core/ShareItemLoader.hpp"
#include "kit/ShelfShortcut.hpp"
#include "platform/UserDefaults.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "ui/devices/DeviceEntry.hpp"

namespace velto {

class DropShelfController;
class MacModel;

// The desktop side of the shelf. Without a probe (a Wayland session, offscreen tests) the
// shelf is unavailable: it never polls and never opens.
struct ShelfDesktop {
  std::unique_ptr<ShelfProbe> probe;
  // Called once, on the first opening.
  std::function<std::unique_ptr<ShelfPanel>(DropShelfController&)> makePanel;
  // Calls the function every interval on the GUI thread's own timer until the returned object
  // goes (cheaper than the runtime's clock, which wakes a thread of its own each time). None:
  // the runtime's clock drives the poll, as tests do with a clock they move by hand.
  std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)> repeat;

  // The X11 probe and the floating panel under X11, else nothing.
  static ShelfDesktop system();
};

// The last drop of one showing of the panel: the device, and whether the browser listed it at
// that moment (the card then says the send starts now).
struct ShelfDrop {
  std::string id;
  bool now = false;
  bool operator==(const ShelfDrop&) const = default;
};

// The drop shelf: while its two-key shortcut is held, a small floating panel opens beside the
// pointer listing the paired devices; what is dropped on one is sent at once when the device is
// in view, else it waits in a queue that retries every 3 s until the device is back.
//
// Nothing grabs the keyboard: while the shelf is on, a 0.05 s poll reads the held modifiers,
// the left button and the count of started drags. Held keys open the panel at once during a
// drag, else after 0.3 s; letting go for 0.1 s closes it (a shorter gap is the keys bouncing),
// except while a drag hovers the panel: the card says the keys may be released there, so it
// stays until the drag ends. After a drop the panel closes 0.9 s later and the held keys do not
// reopen it until let go.
//
//   DropShelfController shelf(runtime, defaults, ShelfDesktop::system());
//   shelf.setModel(model);   // once launched
//   shelf.refresh();
//   auto sub = shelf.presented().subscribe([&](bool shown) { animate(shown); });
//
// Settings (the application's own defaults): "velto.dropShelf.enabled" (Bool, absent: off) and
// "velto.dropShelf.flags" (Int, the shortcut's bits; cleaned and written back at creation).
//
// The views read the observable state and write `targeted` and `recording`; drops come in as
// `drop`, cancelled waiting sends as `cancel`. Everything runs on the main executor.
class DropShelfController {
 public:
  static constexpr const char* enabledKey = "velto.dropShelf.enabled";
  static constexpr const char* flagsKey = "velto.dropShelf.flags";
  static constexpr std::chrono::milliseconds pollInterval{50};
  static constexpr std::chrono::milliseconds openDelay{300};
  static constexpr std::chrono::milliseconds bounce{100};
  static constexpr std::chrono::milliseconds fadeOut{180};
  static constexpr std::chrono::milliseconds afterDrop{900};
  static constexpr std::chrono::milliseconds retryInterval{3000};
  static constexpr std::chrono::milliseconds browserLinger{5000};

  // Dropped data without a file of its own is written through `loader`: the application's,
  // so that one outgoing folder holds every copy the process makes.
  DropShelfController(Runtime runtime, std::shared_ptr<UserDefaults> defaults, ShelfDesktop desktop,
                      ShareItemLoader loader = {});
  ~DropShelfController();
  DropShelfController(const DropShelfController&) = delete;
  DropShelfController& operator=(const DropShelfController&) = delete;

  // Set once, while the application finishes launching; the shelf does nothing before.
  void setModel(MacModel& model);
  MacModel* model() const { return model_; }
  // What the shelf uses of the application instead of a model (tests).
  void setPorts(ShelfPorts& ports);

  // False where the session gives no global input (Wayland without X11): nothing polls.
  bool available() const { return probe_ != nullptr; }
  // The global input the shelf polls; the shortcut recorder reads the held keys from it. None
  // while the shelf is unavailable.
  ShelfProbe* probe() const { return probe_.get(); }
  // One line for whatever shows the shelf's switch while it is unavailable.
  static constexpr const char* unavailableNote = "The drop shelf needs an X11 session; it isn't available on Wayland.";

  // Starts the poll when the shelf is on with a usable shortcut (and a model is set), else stops
  // it, closing an open panel and ending any drag.
  void refresh();

  // --- State the views read ---
  // Every write stores the setting and refreshes, even of the current value.
  const Observable<bool>& enabled() const { return enabled_; }
  void setEnabled(bool on);
  const Observable<std::optional<ShelfShortcut>>& shortcut() const { return shortcut_; }
  void setShortcut(std::optional<ShelfShortcut> shortcut);
  // The recorder captures keys: the shortcut never counts as held meanwhile.
  const Observable<bool>& recording() const { return recording_; }
  void setRecording(bool on);
  // The rows of the panel, filled at each opening.
  const Observable<std::vector<DeviceEntry>>& devices() const { return devices_; }
  // The row a drag is over; written by the rows.
  const Observable<std::optional<std::string>>& targeted() const { return targeted_; }
  void setTargeted(std::optional<std::string> deviceID);
  // A drag left this row: clears the target only while it still names this row.
  void leave(const std::string& deviceID);
  // The last drop of this showing; cleared when the panel goes.
  const Observable<std::optional<ShelfDrop>>& dropped() const { return dropped_; }
  // The card is meant to be visible; it animates on this.
  const Observable<bool>& presented() const { return presented_; }
  // No drag is under way: the card asks for one.
  const Observable<bool>& waitingForDrag() const { return waitingForDrag_; }
  // Every drop that loaded, until its send ends for good or is cancelled.
  const Observable<std::vector<QueuedSend>>& queue() const { return queue_; }
  // The entries of the queue not being attempted, in queue order.
  std::vector<QueuedSend> waiting() const;

  // --- Operations ---
  // What was dropped on a row (droppedItems of DroppedItems.hpp); loads it off the GUI
  // thread and queues it for the device.
  void drop(std::vector<SharedItem> items, const DeviceEntry& entry);
  // Removes a waiting or running send, cancelling it when it runs.
  void cancel(const QueuedSend& entry);

  // The panel's frame for its size near a point (device-independent pixels, y downward): to the
  // right of the pointer, or its left near the right edge, kept 8 px inside the screen's
  // available area, whose bottom and right margins win over the others.
  static QRectF frame(QSizeF size, QPointF near);
  // The same on a given area; none stands for no screen at all (a 1440 × 900 area).
  static QRectF frame(QSizeF size, QPointF near, std::optional<QRectF> area);

 private:
  // One poll: read the input and open, keep or close the panel.
  void tick();
  void open(QPointF at);
  void close(std::chrono::milliseconds after);
  void endDrag();
  void holdBrowser();
  void releaseBrowser();
  // Nothing else needs the browser once the queue is empty, no drag runs and the panel is gone:
  // each of those ending asks here.
  void releaseIfIdle();
  void startPoll();
  void stopPoll();
  bool polling() const { return pollTimer_ || poll_; }
  // Calls the step every interval on the runtime's clock until the task is cancelled.
  Task every(std::chrono::milliseconds interval, void (DropShelfController::*step)());
  bool panelVisible() const;
  // A drag is over the panel (on a row, or anywhere on the card).
  bool hovered();

  // How an entry leaves the queue, which picks its notice.
  enum class Ending { sent, failed, fileGone, unreadable };

  static asio::awaitable<std::vector<OutgoingItem>> load(Runtime runtime, ShareItemLoader loader,
                                                         std::vector<SharedItem> items);
  void pump();
  void startRetry();
  void stopRetry();
  void finished(const std::string& entryID, const std::optional<VeltoClientError>& error);
  void end(const std::string& entryID, Ending ending, const std::optional<VeltoClientError>& error);

  Runtime runtime_;
  std::shared_ptr<UserDefaults> defaults_;
  std::unique_ptr<ShelfProbe> probe_;
  std::function<std::unique_ptr<ShelfPanel>(DropShelfController&)> makePanel_;
  std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)> repeat_;
  MacModel* model_ = nullptr;
  std::unique_ptr<ShelfPorts> ownPorts_;
  ShelfPorts* ports_ = nullptr;
  ShareItemLoader loader_;

  Observable<bool> enabled_{false};
  Observable<std::optional<ShelfShortcut>> shortcut_;
  Observable<bool> recording_{false};
  Observable<std::vector<QueuedSend>> queue_;
  Observable<std::vector<DeviceEntry>> devices_;
  Observable<std::optional<std::string>> targeted_;
  Observable<std::optional<ShelfDrop>> dropped_;
  Observable<bool> presented_{false};
  Observable<bool> waitingForDrag_{false};

  Task poll_;
  std::unique_ptr<QObject> pollTimer_;
  Task retry_;
  std::unique_ptr<ShelfPanel> panel_;
  std::uint64_t baseline_ = 0;
  bool dragging_ = false;
  bool holdingBrowser_ = false;
  // Drops still loading: each will want the browser for its send once loaded.
  int loading_ = 0;
  // Where the panel was last put, and whether a compositor ran at the last poll.
  QRectF shownFrame_;
  bool composited_ = false;
  Task hideWork_;
  std::optional<Clock::time_point> heldSince_;
  std::optional<Clock::time_point> releasedAt_;
  bool waitForRelease_ = false;
  // Steps handed to a later turn hold this weakly: they do nothing once the shelf is gone.
  std::shared_ptr<DropShelfController*> self_;
};

}  // namespace velto
