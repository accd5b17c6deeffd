#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/MacRecentActions.hpp"
#include "app/windows/MacWindows.hpp"
#include "app/windows/PopoverView.hpp"
#include "app/windows/PopoverWindow.hpp"
#include "app/windows/PromptPanelController.hpp"
#include "app/windows/SendPanelView.hpp"
#include "client/OutgoingItem.hpp"
#include "core/OutgoingPairing.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Signal.hpp"

namespace velto {

class ReceiverModel;
class SendController;
class Updater;
class VeltoCore;

// What the windows read of the application and what they ask of it: the core's models, the
// application model's flags, and its operations. The windows keep no policy of their own:
// every request goes through an operation (an empty one does nothing).
struct ShellSources {
  struct Operations {
    std::function<void(bool on)> setReceiving;
    std::function<void()> finishSetup;
    std::function<void()> showWelcome;
    std::function<void()> showRecent;
    std::function<void()> openDownloads;
    std::function<void()> openSettings;
    std::function<void()> installUpdate;
    std::function<void()> quit;
    // No device: choose files for the send panel.
    std::function<void(std::optional<std::pair<std::string, std::string>> device)> chooseFiles;
    std::function<void(const std::string& id, const std::string& name)> sendClipboard;
    std::function<void(const std::vector<std::filesystem::path>& files, const std::string& id, const std::string& name)>
        send;
    std::function<void(const std::vector<std::filesystem::path>& files)> stage;
    std::function<void()> stageClipboard;
    std::function<void(const std::string& id, const std::string& name)> sendStaged;
    std::function<void(const std::string& id)> cancelSend;
    std::function<void()> clearStaged;
    std::function<void(const OfferPrompt& prompt, OfferDecision decision)> decide;
    std::function<void()> dismissNotice;
    std::function<void()> showNearby;
    std::function<void()> closeNearby;
    std::function<void()> showSendPanel;
    std::function<void()> closeSendPanel;
    std::function<void(const std::string& id)> pairWithNearby;
    std::function<void(const std::string& pairingID)> closeOutgoingPairing;
    // The popover opened, and closed (any way it went).
    std::function<void()> popoverOpened;
    std::function<void()> popoverClosed;
    // A window's visibility callback that keeps discovery running while it shows.
    std::function<std::function<void(bool visible)>()> browseWhileVisible;
  };

  VeltoCore& core;
  ReceiverModel& receiver;
  SendController& sender;
  Observable<std::vector<OutgoingItem>>& staged;
  Observable<std::shared_ptr<OutgoingPairing>>& outgoingPairing;
  Observable<bool>& showingNearby;
  Observable<bool>& showingSend;
  const Observable<bool>& onboardingPending;
  Updater* updater = nullptr;
  MacRecentActions::Services services;
  Operations operations;
};

// The application's windows bound to its models: the popover (beside the tray icon, or an
// ordinary window without a tray host), the prompt panel with its contents, and the window
// functions. Every change of a model redraws them once, on the next turn of the event loop.
class AppWindows : public QObject {
  Q_OBJECT
 public:
  AppWindows(ShellSources sources, PopoverWindow::Mode mode, QObject* parent = nullptr);
  ~AppWindows() override;

  void showPanel(bool focus) { panel_.show(focus); }
  void hidePanelIfEmpty() { panel_.hideIfEmpty(); }
  void togglePopover() { popover_->trayActivated(); }
  void openPopover() { windows_.openPopover(); }
  void closePopover() { windows_.closePopover(); }
  // Brings the popover (else the panel) forward, ahead of other programs.
  void activate();

  // The updater, once the application has made it (its version and whether it can check).
  void setUpdater(Updater* updater);

  PopoverWindow& popover() const { return *popover_; }
  PopoverView& popoverView() const { return *view_; }
  PromptPanelController& panel() { return panel_; }
  MacWindows& windows() { return windows_; }

  PopoverState popoverState() const;
  PromptPanelState panelState() const;
  SendPanelState sendPanelState() const;
  // Redraws at once, the popover and the send panel also while hidden (tests; the models'
  // changes arrive through scheduleRefresh, which leaves a hidden popover alone until it
  // shows); the prompt panel is redrawn only while it shows.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PopoverActions popoverActions();
  QWidget* makePanelContent(const PromptPanelChoice& choice);
  QWidget* makeSendPanel();
  QWidget* makeNearbyList();
  QWidget* makeOutgoingPairing(const std::shared_ptr<OutgoingPairing>& pairing);
  QWidget* makeIncomingPairing(const std::string& id);
  std::function<void(bool visible)> browseWhileVisible();
  void scheduleRefresh();
  void refreshShown();
  void bringPopoverUpToDate();

  ShellSources sources_;
  MacWindows windows_;
  PopoverView* view_;
  std::unique_ptr<PopoverWindow> popover_;
  PromptPanelController panel_;
  QPointer<SendPanelView> sendPanel_;
  std::function<void(bool)> popoverBrowsing_;
  bool refreshQueued_ = false;
  // The models changed while the popover was hidden: it is redrawn before it shows.
  bool popoverStale_ = false;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velto
