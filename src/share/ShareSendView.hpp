#pragma once

#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "client/OutgoingItem.hpp"
#include "core/SendController.hpp"
#include "core/ShareItemLoader.hpp"
#include "runtime/Signal.hpp"
#include "runtime/Task.hpp"

class QScrollArea;
class QVBoxLayout;

namespace velto {

class DevicePicker;
class ItemsPreview;
class VeltoCore;
class VeText;
class VeTextButton;

// The "Send with Velto" sheet: "Preparing…" while the shared items load, then a summary of them
// and the devices to click, each click sending them through the sheet's own send controller;
// or, when none loaded, "Velto can't send this item." ("… these 2 items." for two). "Close"
// (or "Cancel" while a send runs) stops every send and ends the sheet, and so does the sheet
// itself 1.2 s after a send that went through, unless another is still running or has failed.
//
//   ShareSendView view(core, items, loader, [&] { loader.cleanTemp(); window.hide(); });
//   view.start();   // when first shown
//
// Ending calls `close` once, and only once the loading has stopped: a copy that the loading
// was still writing is on disk by then, so what `close` cleans is everything.
//
// Concurrency: main executor only (the GUI thread). The hub must outlive the view.
class ShareSendView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds autoCloseDelay{1200};
  // How long ending the sheet waits for cancelled sends to tell their receivers, which would
  // otherwise show "Receiving…" until the transfer expires there.
  static constexpr std::chrono::milliseconds cancelGrace{2000};

  ShareSendView(VeltoCore& core, std::vector<SharedItem> providers, ShareItemLoader loader,
                std::function<void()> close, QWidget* parent = nullptr);
  ~ShareSendView() override;

  // Re-reads the shared state, holds the browser and loads the items; once, later calls do
  // nothing. The hold lasts until the view is hidden or goes.
  void start();
  // Shows the loaded items: the picker, or the message when there are none. Loading ends here.
  void showLoaded(std::vector<OutgoingItem> items);
  // What the button does: cancels every send and ends the sheet once the cancelled sends have
  // told their receivers (at most `cancelGrace`).
  void dismiss();
  // The files named that cannot be sent, one line each with the reason; shown with what loaded.
  void setProblems(std::vector<std::string> lines);
  // What the sheet says when none of the `shared` items can be sent.
  static std::string nothingToSend(std::size_t shared);

  SendController& sender() { return *sender_; }
  bool isLoading() const { return loading_; }
  bool holdsBrowser() const { return holding_; }
  const std::vector<OutgoingItem>& items() const { return items_; }

  VeTextButton* closeButton() const { return button_; }
  // "Preparing…" while loading; `nothingToSend` when nothing loaded; else null.
  VeText* message() const { return message_; }
  ItemsPreview* preview() const { return preview_; }
  // The lines of `setProblems` once loading has ended; null without any.
  VeText* problems() const { return problems_; }
  DevicePicker* picker() const { return picker_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Ends the sheet once the loading has stopped and the given sends have ended, or
  // `cancelGrace` has passed.
  void endSheet(std::vector<Task> cancelledSends = {});
  void closeAfterSuccess();
  void updateButton();
  void showProblems();
  // The browser is held while the sheet is on screen, from the start on.
  void holdBrowser();
  void releaseBrowser();

  VeltoCore& core_;
  const std::vector<SharedItem> providers_;
  const ShareItemLoader loader_;
  const std::function<void()> close_;
  std::unique_ptr<SendController> sender_;
  std::vector<OutgoingItem> items_;
  std::vector<std::string> problemLines_;
  bool loading_ = true;
  bool started_ = false;
  bool wantsBrowser_ = false;
  bool holding_ = false;
  bool closing_ = false;
  bool closed_ = false;
  std::stop_source stopLoading_;
  Task start_;
  Task grace_;

  VeTextButton* button_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QWidget* preparing_ = nullptr;
  VeText* message_ = nullptr;
  ItemsPreview* preview_ = nullptr;
  VeText* problems_ = nullptr;
  DevicePicker* picker_ = nullptr;

  Subscription states_;
  // Tasks and handlers hold this weakly: they may end after the view has gone.
  std::shared_ptr<ShareSendView*> self_;
};

}  // namespace velto
