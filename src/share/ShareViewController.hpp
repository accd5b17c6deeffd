#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "core/ShareItemLoader.hpp"

namespace velto {

class ShareSendView;
class VeltoCore;

// The "Send with Velto" window, fixed at 380 × 440: it hosts the sheet and ends it. Ending
// removes every outgoing copy the loader made, hides the window and calls `onClosed`. The
// window manager's close button and Escape do what "Close" does.
//
// Concurrency: GUI thread only. The hub must outlive the window.
class ShareViewController : public QWidget {
  Q_OBJECT
 public:
  static constexpr int width = 380;
  static constexpr int height = 440;

  ShareViewController(VeltoCore& core, std::vector<SharedItem> items, ShareItemLoader loader,
                      std::function<void()> onClosed, QWidget* parent = nullptr);
  ~ShareViewController() override;

  ShareSendView* sheet() const { return sheet_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const ShareItemLoader loader_;
  const std::function<void()> onClosed_;
  ShareSendView* sheet_;
  bool closed_ = false;
};

}  // namespace velto
