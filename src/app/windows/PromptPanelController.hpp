#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/windows/PromptPanelView.hpp"

namespace velto {

class FittingScrollArea;
class MacWindows;

// The small floating window that asks the user things while the popover may be closed: frameless,
// above other windows, with its own close button in a strip above the content (clear of the
// content's rounded cards), movable by its background, with a hairline border that sets it apart
// from a window of the same colour beneath where no compositor draws a shadow. Closing it (the
// close button, or the window manager's close) is told by `closedByUser`; hiding it is not.
// Its height follows the content; whenever it grows, wherever the user has moved the panel, it
// moves up (and left) as far as needed to stay inside the available area of its screen, and
// its content scrolls only when it is taller than that area.
class PromptPanel : public QWidget {
  Q_OBJECT
 public:
  explicit PromptPanel(PromptPanelView* view);

  PromptPanelView* view() const { return view_; }
  QAbstractButton* closeButton() const { return close_; }
  FittingScrollArea* scrollArea() const { return scroll_; }

  // The room of the screen it shows on: its height bounds the panel's, and the panel stays
  // inside it.
  void fitTo(const QRect& available);

  // The strip above the content that holds the close button.
  static constexpr int closeStrip = 30;
  static constexpr int border = 1;
  // What the panel keeps free between itself and the edges of the available area.
  static constexpr int screenMargin = 8;

 signals:
  void closedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The available area of the screen the panel is on, else the one it was fitted to.
  QRect available() const;

  PromptPanelView* view_;
  FittingScrollArea* scroll_;
  QAbstractButton* close_;
  QRect available_;
  std::optional<QPoint> dragOffset_;
};

// Owns the prompt panel: made at the first `show` that has something to show and kept from then
// on, shown without focus at the top right of the screen when a peer asks something, or centred
// with focus when the user asked for it, and hidden once nothing is left to show. The screen is
// the tray icon's (else the pointer's), and the panel keeps clear of the application's other
// windows where the screen has room for that.
class PromptPanelController : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<PromptPanelState()> state;
    PromptPanelView::MakeContent makeContent;
    // The user closed the panel: the model drops the requests to show the nearby list and the
    // send panel (and whatever else the panel's closing means).
    std::function<void()> closedByUser;
  };

  PromptPanelController(MacWindows& windows, Hooks hooks, QObject* parent = nullptr);
  ~PromptPanelController() override;

  // Nothing to show: hides the panel (a panel never made stays unmade). With focus the panel
  // comes forward centred (where it is when already visible), active, and the popover closes;
  // without, it shows at the top right (where it is when already visible) and the focus stays
  // with whatever window had it.
  void show(bool focus);
  // Hides the panel when nothing is left to show.
  void hideIfEmpty();
  // Redraws the content after a change of the model; shows nothing that was hidden.
  void refresh();

  PromptPanel* panel() const { return panel_; }

  // Notification servers put their bubbles at the top right (or the top centre): a panel shown
  // for a peer's prompt goes below that band, so that the notification of the same offer and
  // the panel's sender and items both stay readable.
  static constexpr int notificationBand = 180;
  // The top-left corner that puts the panel 16 from the right edge and `notificationBand` below
  // the top of the available area (higher when the screen is too short for that).
  static QPoint topRight(const QRect& available, const QSize& size);
  // Where a panel of `size` goes on a screen with the `available` area: at `preferred` when that
  // covers none of the `others` (the application's other windows), else beside one of them
  // (right, left, below, above) where it covers none, else where it covers the least of them;
  // always inside the available area.
  static QPoint placement(const QPoint& preferred, const QSize& size, const QRect& available,
                          const std::vector<QRect>& others);

 private:
  // The frames of the application's other windows on screen.
  std::vector<QRect> otherWindows() const;

  MacWindows& windows_;
  Hooks hooks_;
  QPointer<PromptPanel> panel_;
};

}  // namespace velto
