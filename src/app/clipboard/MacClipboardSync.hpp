#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/clipboard/ClipboardSyncPorts.hpp"
#include "kit/ClipboardItem.hpp"
#include "kit/ClipboardLedger.hpp"
#include "kit/Date.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/InstanceFolder.hpp"
#include "platform/qt/Clipboard.hpp"
#include "platform/qt/ClipboardPayload.hpp"
#include "platform/qt/IdleSource.hpp"
#include "platform/qt/Notifier.hpp"
#include "platform/qt/PasteAccess.hpp"
#include "platform/qt/SecureInputProbe.hpp"
#include "platform/qt/SessionState.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Runtime.hpp"
#include "server/ClipboardHooks.hpp"

class QObject;

namespace velto {

// The clipboard sync: watches the clipboard and pushes each new copy to the paired devices
// that share the clipboard, pulls their newest item when watching starts, answers their pulls
// and on-demand fetches through the receiver's clipboard hooks, puts their items on the
// clipboard (large parts as promises fetched when pasted) and puts received files there.
//
//   MacClipboardSync sync(runtime, syncCore, desktop, std::make_shared<PeerRepFetcher>());
//   sync.onNotice = [&](const std::string& text) { receiverModel.notice.set(text); };
//   sync.postNotification = [&](const NotificationRequest& request) { notifier.post(request); };
//   receiverHooks.clipboard = sync.hooks(core.settingsStore());
//   sync.start();   // once the receiver runs; stop() or destruction ends everything
//
// Watching runs while clipboard sync is on and not paused, the session is not away and reading
// the clipboard is allowed. Where the clipboard reports its changes (X11; Wayland's
// data-control, once the copy's types have been read), each report is
// looked at; elsewhere a timer every 0.5 s (3 s after a minute without input) compares the
// clipboard's change count. A change that stays for 0.3 s is captured and broadcast.
//
// Concurrency: main executor only (the GUI thread in the application), except the hooks,
// which any thread may call, and the fetches behind pasted promises, which run on a worker
// thread through the RepFetcher.
class MacClipboardSync {
 public:
  // The desktop services it reads; they must outlive it.
  struct Desktop {
    Clipboard& clipboard;
    SessionState& session;
    IdleSource& idle;
    SecureInputProbe& secureInput;
    PasteAccess& pasteAccess;
  };

  struct Options {
    // The wall clock, in milliseconds since 1970, for the capture time of items and the age
    // of local copies; the system's when empty.
    std::function<std::int64_t()> wallMillis;
    // Where the fetched files of received items go: one folder of this process inside it.
    // Velto's private cache folder's "Clipboard" when empty.
    std::filesystem::path cacheParent;
  };

  struct Received {
    std::string deviceName;
    Date date;
    bool operator==(const Received&) const = default;
  };

  // A received file too big to paste.
  struct LargeFile {
    std::string itemID;
    std::string rep;
    std::string name;
    std::int64_t size = 0;
    std::string deviceID;
    std::string deviceName;
    std::string id() const { return itemID + rep; }
    bool operator==(const LargeFile&) const = default;
  };

  // What a copy becomes: its representations and the sources of those served on demand.
  struct Snapshot {
    std::vector<ClipRep> reps;
    std::map<std::string, LazyRepSource> lazy;
  };

  static constexpr std::chrono::milliseconds pollInterval{500};
  static constexpr std::chrono::milliseconds slowInterval{3'000};
  static constexpr std::chrono::seconds idleThreshold{60};
  static constexpr std::chrono::milliseconds settleDelay{300};
  static constexpr std::chrono::seconds addressLifetime{600};
  static constexpr std::chrono::seconds liveLookUpTimeout{2};
  // How long a device that has no clipboard routes is left out, unless it shows up again.
  static constexpr std::chrono::minutes unsupportedExclusion{10};
  static constexpr std::int64_t maxPastedFile = 209'715'200;
  static constexpr std::int64_t maxPastedImage = 52'428'800;
  static constexpr const char* notificationID = "velto.clipboard";
  static constexpr const char* textTooBigNotice = "That was too big to sync (over 1 MB). Send it as a file instead.";
  static constexpr const char* bodyTooBigNotice = "That was too big to sync (over 14 MB). Send it as a file instead.";
  // The desktop keeps us from reading or writing the clipboard (XWayland without the focus, a
  // Wayland compositor without data-control, a write turned down).
  static constexpr const char* refusedNotice = "This desktop does not let Velto see the clipboard…";
  // Types whose presence keeps a copy from being synced (password managers, transient data).
  static const std::set<QString>& neverSync();
  // The image types a peer's item may place on the clipboard.
  static const std::set<std::string>& pastableImageTypes();

  // Nothing starts before start(). Claims and empties this process's cache folder; throws
  // std::filesystem::filesystem_error when that folder cannot be made private.
  MacClipboardSync(Runtime runtime, ClipboardSyncCore& core, Desktop desktop, std::shared_ptr<RepFetcher> fetcher,
                   Options options = {});
  ~MacClipboardSync();
  MacClipboardSync(const MacClipboardSync&) = delete;
  MacClipboardSync& operator=(const MacClipboardSync&) = delete;

  // Follows the settings, the session and the browser, and starts watching when it may.
  void start();
  // Stops watching and following and cancels every task; start() begins again.
  void stop();
  // Re-evaluates whether watching runs (the settings and the session call it by themselves).
  void refresh();

  // One-line notices for the user (the too-big notices).
  std::function<void(const std::string&)> onNotice = [](const std::string&) {};
  // Posts a local notification.
  std::function<void(const NotificationRequest&)> postNotification = [](const NotificationRequest&) {};
  // Whether the notification that a peer's item is on the clipboard ("Copied from …", "Copied
  // text from …") waits for now: the application holds it while the popover shows, which does
  // not tell what the clipboard holds and which the bubble would cover. Posted at once when empty.
  std::function<bool()> holdCopied;
  // Announces what a write at `changeCount` put on the clipboard: posted now, or held in place of
  // the one held before while holdCopied says so.
  void announceCopied(const NotificationRequest& request, int changeCount);
  // The wait is over: the announcement held last is posted if what it announces is still what
  // the clipboard holds (nothing has been copied or received since); what was replaced meanwhile
  // is not announced.
  void releaseCopied();

  const Observable<std::optional<Received>>& lastReceived() const { return lastReceived_; }
  const Observable<bool>& secureInputActive() const { return secureInputActive_; }
  const Observable<std::optional<LargeFile>>& largeFile() const { return largeFile_; }
  const Observable<bool>& readDenied() const { return readDenied_; }

  bool isWatching() const { return watching_; }
  bool isSlow() const { return slowMode_; }
  // The item this device last broadcast, while it is served.
  std::optional<ClipboardItem> mine() const;
  // This process's folder of fetched files.
  const std::filesystem::path& cacheFolder() const { return cache_.path(); }

  // The clipboard as representations; none when nothing may or can be synced.
  std::optional<Snapshot> snapshot();
  // Captures the clipboard now and broadcasts it, as a change that has settled does.
  void captureAndSend();

  // Applies a peer's item (pushed, or pulled when `announce` is false).
  asio::awaitable<ClipboardApplyResult> receive(ClipboardItem item, KnownDevice device, bool announce);
  // Puts received files on the clipboard (one small image also as its image, read when it is
  // pasted).
  void copyReceivedFiles(const std::vector<std::filesystem::path>& files);
  // The image type under which a received file is pasted with it: an image type, at most
  // 50 MiB.
  static std::optional<QString> imageTypeForPaste(const std::filesystem::path& file);

  // The receiver's clipboard hooks; `isSharing` reads the store afresh at each call.
  ClipboardHooks hooks(std::shared_ptr<SettingsStore> settingsStore);

 private:
  struct Mine {
    ClipboardItem item;
    std::map<std::string, LazyRepSource> lazy;
    Clock::time_point at;
  };
  // A "Copied from …" that waits, with the change count of its item's write.
  struct HeldCopied {
    NotificationRequest request;
    int changeCount = 0;
  };
  struct CachedAddress {
    HostPort at;
    Clock::time_point stored;
  };
  // Cleared when the sync goes: tasks and posted work check it after each wait.
  using Guard = std::shared_ptr<MacClipboardSync*>;

  void schedule(std::chrono::milliseconds interval);
  void tick();
  void reportedChange();
  // Compares the change count with the last one seen and settles a new change.
  void look();
  void noteLocalChange(int changeCount);
  void delayBroadcast(ClipboardItem item, std::map<std::string, LazyRepSource> lazy);
  void commitAndBroadcast(const ClipboardItem& item, std::map<std::string, LazyRepSource> lazy);
  void broadcast(const ClipboardItem& item);
  void pullLatest();
  std::vector<KnownDevice> targets();
  std::vector<KnownDevice> pullTargets();
  template <class T, class Body>
  asio::awaitable<T> withAddress(std::string id, Body body);
  // The change count of the write; none when nothing of the item could be written.
  std::optional<int> write(const ClipboardItem& item, const KnownDevice& device, const std::optional<HostPort>& at);
  void noteWrite(int changeCount);
  void sweepCache(const std::string& keep = {});
  std::optional<ClipboardItem> currentItem() const;
  std::optional<LazyRepSource> lazyRep(const std::string& itemID, const std::string& repID) const;
  void keep(Task task);
  void hintTooBig(const char* notice);
  void refused(const std::string& reason);
  ClipboardLedger::Clock::time_point ledgerNow() const;
  std::int64_t wallMillis() const;

  Runtime runtime_;
  ClipboardSyncCore& core_;
  Desktop desktop_;
  std::shared_ptr<RepFetcher> fetcher_;
  Options options_;
  InstanceFolder cache_;
  Guard guard_;

  Observable<std::optional<Received>> lastReceived_;
  Observable<bool> secureInputActive_{false};
  Observable<std::optional<LargeFile>> largeFile_;
  Observable<bool> readDenied_{false};

  ClipboardLedger ledger_;
  std::optional<Mine> mine_;
  bool started_ = false;
  bool watching_ = false;
  bool slowMode_ = false;
  Task timer_;
  int lastChangeCount_ = 0;
  // The change count at which local changes were last noted, watching or not, and the wall
  // time (ms) of the latest change by another program seen: a pulled item older than it does
  // not replace it.
  int localSeenCount_ = 0;
  std::optional<std::int64_t> lastLocalChange_;
  Task debounce_;
  std::vector<Task> tasks_;
  std::map<std::string, Clock::time_point> unsupported_;  // device id -> excluded until
  std::map<std::string, CachedAddress> addresses_;
  std::set<std::string> nearby_;
  std::optional<HeldCopied> heldCopied_;
  bool hintedTooBig_ = false;
  bool toldRefusal_ = false;
  Subscription settingsSubscription_;
  Subscription nearbySubscription_;
  std::unique_ptr<QObject> sessionContext_;
};

}  // namespace velto
