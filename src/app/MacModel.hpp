#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "client/OutgoingItem.hpp"
#include "core/OutgoingPairing.hpp"
#include "core/ShareItemLoader.hpp"
#include "core/VeltoCore.hpp"
#include "platform/UserDefaults.hpp"
#include "app/MacNotifier.hpp"
#include "platform/qt/Notifier.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Signal.hpp"
#include "runtime/Task.hpp"
#include "server/OfferPrompt.hpp"
#include "server/PairPrompt.hpp"
#include "server/ReceiverEvent.hpp"
#include "server/RemoteSender.hpp"

namespace velto {

class Clipboard;
class DropShelfController;
class FilePicker;
class IdleSource;
class LoginItem;
class CoreClipboardSyncCore;
class MacClipboardSync;
class MacOnboarding;
class PasteAccess;
class ReceiverModel;
class SecureInputProbe;
class SendController;
class SessionState;
class ShellWindows;
class Updater;
class Workspace;

// The desktop services of the shell, made by the composition root: the real ones in the
// application, fakes in tests. They outlive the model.
struct DesktopServices {
  Clipboard& clipboard;
  SessionState& session;
  IdleSource& idle;
  SecureInputProbe& secureInput;
  PasteAccess& pasteAccess;
  Notifier& notifier;
  Workspace& workspace;
  FilePicker& filePicker;
  LoginItem& loginItem;
  // The application's own settings ("velto.recents", the onboarding's progress).
  std::shared_ptr<UserDefaults> defaults;
  // Made at launch; posts its notifications through the notifier. None: nothing to check for.
  std::function<std::unique_ptr<Updater>(Notifier& notifier)> makeUpdater;
};

// The application model: the composition root of the tray application's models (receiver
// model, send controller, clipboard sync, drop shelf, onboarding), the one-time start-up that
// wires them together, the notifications the receiver's callbacks post and the answers to
// them, and the state that the screens read and change. One per application, living as long
// as the process.
//
//   MacModel model(core, services);
//   model.setWindows(&windows);
//   model.launch();
//
// The operations that the screens call are defined in MacModelOperations.cpp, the start-up,
// the callbacks, the notification answers and startPairing in MacModel.cpp.
//
// Concurrency: main executor (the GUI thread) only.
class MacModel final : public QObject {
 public:
  // A device to send chosen files to.
  struct SendTarget {
    std::string deviceID;
    std::string name;
  };
  // The receiver's event loops (threads for connections).
  static constexpr unsigned desktopEventLoops = 2;

  // Builds the models in order; starts nothing (no receiver, no advertising, no browsing).
  MacModel(VeltoCore& core, DesktopServices services, QObject* parent = nullptr);
  ~MacModel() override;
  MacModel(const MacModel&) = delete;
  MacModel& operator=(const MacModel&) = delete;

  VeltoCore& core() const { return core_; }
  ReceiverModel& receiver() const { return *receiver_; }
  SendController& sender() const { return *sender_; }
  MacClipboardSync& clipboard() const { return *clipboard_; }
  DropShelfController& dropShelf() const { return *dropShelf_; }
  MacOnboarding& onboarding() const { return *onboarding_; }
  const DesktopServices& services() const { return services_; }
  // Made by launch().
  Updater& updater() const { return *updater_; }

  // The prompt panel and the popover; nothing is shown while none is set, or once they have gone.
  void setWindows(ShellWindows* windows);
  ShellWindows& windows() const;

  // The onboarding has steps that the user has not completed.
  const Observable<bool>& onboardingPending() const { return onboardingPending_; }
  // Items staged for the send panel.
  Observable<std::vector<OutgoingItem>> staged;
  // The pairing that the prompt panel shows.
  Observable<std::shared_ptr<OutgoingPairing>> outgoingPairing;
  // The prompt panel is asked to show the nearby devices, or the send panel.
  Observable<bool> showingNearby{false};
  Observable<bool> showingSend{false};
  // "Open at login", as last read from the system.
  const Observable<bool>& launchAtLogin() const { return launchAtLogin_; }

  // The one-time start-up; a second call does nothing.
  void launch();
  bool launched() const { return launched_; }

  // The user's answer to one of our notifications (a click is the action "default").
  void didReceive(const NotificationResponse& response);
  // The popover opened: it shows every waiting offer's card, so their notifications, which
  // stay until the offer is answered, are taken down (they would cover the popover in the
  // corner they share).
  void popoverOpened();
  // The popover closed: the offers that it showed and that still wait get their notification
  // (again) now, and so does a peer's clipboard item that came while it showed and is still on
  // the clipboard.
  void popoverClosed();

  // Shows the pairing in the prompt panel, with focus, in place of the nearby list.
  void startPairing(std::shared_ptr<OutgoingPairing> pairing);

  // --- Operations for the screens (MacModelOperations.cpp) ---
  // The receive settings' switches; setting `receiving` also re-advertises, `clipboardSync`
  // also unpauses and refreshes the clipboard sync.
  bool receiving() const;
  void setReceiving(bool on);
  bool clipboardSync() const;
  void setClipboardSync(bool on);
  bool clipboardPreviews() const;
  void setClipboardPreviews(bool on);
  // Registers or removes the login item; a failure becomes the popover's notice.
  void setLaunchAtLogin(bool on);
  void onboardingChanged();
  void stage(const std::vector<std::filesystem::path>& files);
  // Stages, or sends, what the clipboard offers (ClipboardStaging), once it has been loaded off
  // the GUI thread; an empty clipboard is told in the notice line.
  void stageClipboard();
  void chooseFiles(std::optional<SendTarget> target);
  void send(const std::vector<std::filesystem::path>& files, const std::string& deviceID, const std::string& name);
  void sendClipboard(const std::string& deviceID, const std::string& name);
  // The staged items to a device, and calling off a send under way.
  void sendStaged(const std::string& deviceID, const std::string& name);
  void cancelSend(const std::string& deviceID);
  void clearStaged();
  void showRecent();
  // The settings window on its General tab, brought forward (made when none is open).
  void openSettings();
  // Remembers the settings tab last picked.
  void storeSettingsTab(const std::string& tag);
  // Every onboarding step again, from the first.
  void showWelcome();
  // The user's answer to an offer, from the popover, the prompt panel or a notification.
  void decide(const OfferPrompt& prompt, OfferDecision decision);
  void dismissNotice();
  // The prompt panel's nearby list and send panel, opened with focus and closed by their "Done".
  void showNearby();
  void closeNearby();
  void showSendPanel();
  void closeSendPanel();
  // Starts pairing with a nearby device that is not paired, by its id; nothing when it has gone.
  void pairWithNearby(const std::string& deviceID);
  // The pairing's view is done with it: the panel closes it, unless it shows another by now.
  void closeOutgoingPairing(const std::string& pairingID);
  // A window's visibility callback that keeps discovery running while the window shows.
  std::function<void(bool visible)> browseWhileVisible();

  // The notice line's text when this device is not announced although receiving is on, before
  // the reason.
  static constexpr std::string_view notAnnouncedNotice = "Nearby devices can't see this device: ";

 private:
  // What one accepted offer has brought so far: its texts, gathered until the last has arrived,
  // and its saved files, announced together once the transfer is over.
  struct AcceptedTransfer {
    RemoteSender sender;
    std::size_t expectedTexts = 0;
    std::vector<std::string> texts;
    // The offer holds files, which go on the clipboard after its texts when that is on.
    bool holdsFiles = false;
    std::vector<MacNotifier::SavedItem> saved;
  };

  // --- Receiver callbacks (MacModel.cpp) ---
  void onReceiverEvent(ReceiverEvent event);
  void copyTexts(const std::vector<std::string>& texts, const RemoteSender& sender, bool filesFollow);
  // Puts the text on the clipboard at the end of this turn of the GUI thread, or, within
  // textWriteSpacing of the last write, when that has passed; a text still to go there is
  // replaced. Of texts that arrive together or faster than that, the clipboard gets the last
  // and one notification tells of it: a device sending texts as fast as it can costs the GUI
  // thread a few writes a second, not one a text.
  void copyText(std::string text, RemoteSender sender);
  void writePendingText();
  void announceSavedFiles(const AcceptedTransfer& transfer, bool readyToPaste);
  // A notification of something received, unless the popover shows it already.
  void announceReceived(NotificationRequest request);
  void onURL(const std::string& link, const RemoteSender& sender);
  void onFilesReceived(const std::vector<std::filesystem::path>& files, const RemoteSender& sender);
  void onOfferPrompt(const OfferPrompt& prompt);
  void onPairPrompt(const PairPrompt& prompt);
  void onPromptsChanged();
  void takePendingPairing();
  // Whether the onboarding has steps that the user has not completed.
  bool onboardingIncomplete() const;
  // What keeps this device from being seen goes to the notice line: the receiver's start
  // error, an announcement that fails while receiving is on, an identity that wasn't stored.
  void followReceiverStatus();
  void showAdvertisingNotice();
  // --- (MacModelOperations.cpp) ---
  void loadClipboard(std::function<void(std::vector<OutgoingItem>)> use);

  VeltoCore& core_;
  DesktopServices services_;
  // The one owner of this process's outgoing folder: whatever turns what the desktop hands over
  // (drops, pastes, the drop shelf's drops) into items to send goes through it.
  ShareItemLoader loader_;
  std::unique_ptr<DropShelfController> dropShelf_;
  std::unique_ptr<MacOnboarding> onboarding_;
  Observable<bool> onboardingPending_{false};
  Observable<bool> launchAtLogin_{false};
  std::weak_ptr<ShellWindows*> windows_;
  bool launched_ = false;
  std::unique_ptr<QWidget> recentWindow_;
  // Draws the Recent window's rows as of now.
  std::function<void()> recentShown_;
  // Deleted when closed: its observations end with it.
  QPointer<QWidget> settingsWindow_;
  std::unique_ptr<ReceiverModel> receiver_;
  std::unique_ptr<SendController> sender_;
  std::unique_ptr<CoreClipboardSyncCore> clipboardCore_;
  std::unique_ptr<MacClipboardSync> clipboard_;
  std::unique_ptr<Updater> updater_;
  Task start_;
  // By transfer id.
  std::map<std::string, AcceptedTransfer> accepted_;
  // The text that goes on the clipboard next, and its sender.
  std::optional<std::pair<std::string, RemoteSender>> pendingText_;
  // Runs while a write may not follow yet; writes what is pending when it fires.
  QTimer textWrites_;
  // The offers whose notifications may still show, by prompt id.
  std::set<std::string> notifiedOffers_;
  // Offers that the open popover shows without a notification, by prompt id.
  std::vector<std::string> heldOffers_;
  // The notice that the announcement's failure put up, taken down when it is in place.
  std::optional<std::string> advertisingNotice_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velto
