#pragma once

#include <QRect>
#include <QWidget>

class QScreen;

#include <chrono>
#include <functional>

namespace velto {

class FittingScrollArea;

// The window that holds the popover. Beside a tray icon it is a frameless window that opens
// next to the icon (at the pointer when the tray tells no position), closes when it loses the
// focus, and does not open again from the click on the icon that just closed it. Opened
// without a click (a second start of the program) it goes where the last click opened it, as
// the icon has not moved. Where no tray host is present it is an ordinary window that stays
// until the user closes it. Escape closes either. Its height follows the content up to what
// the screen it opens on has room for; beyond that the content scrolls, and a footer given to
// it stays below, in view, whatever the content shows. Beside the icon it
// draws a hairline border, so that it stands apart from a window of the same colour beneath
// also where no compositor draws a shadow.
class PopoverWindow : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { tray, window };
  using Clock = std::function<std::chrono::milliseconds()>;

  // A click on the tray icon within this time after the popover closed for losing the focus is
  // the click that took the focus away.
  static constexpr std::chrono::milliseconds reopenGuard{250};

  PopoverWindow(Mode mode, QWidget* content, Clock clock = {});
  // With `footer` below the scrolling content (the window takes both).
  PopoverWindow(Mode mode, QWidget* content, QWidget* footer, Clock clock = {});

  Mode mode() const { return mode_; }
  QWidget* content() const { return content_; }
  // The tray icon's geometry on screen; an empty rectangle when the tray tells none.
  void setTrayGeometry(std::function<QRect()> geometry) { trayGeometry_ = std::move(geometry); }

  // The tray icon was clicked: an open popover closes, a closed one opens.
  void trayActivated();
  // Opens next to the tray icon (else where the last click on the icon opened it, else at the
  // top right of the screen), raised and active.
  void open();

  // Where the popover's top-left corner goes: centred under an icon in the upper half of the
  // screen, else above it, and kept 8 from the edges of the available area. An empty `icon`
  // stands for the pointer.
  static QPoint placement(const QRect& icon, const QPoint& pointer, const QSize& size, const QRect& available);
  // The screen the popover belongs to: the tray icon's, else the one of the last click on it,
  // else the pointer's.
  QScreen* anchorScreen() const;
  // The tallest the window gets on a screen with this available area.
  static int maximumHeight(const QRect& available);
  // Bounds the window's height by the room of a screen with this available area, measuring the
  // content afresh (opening does this for the screen it opens on).
  void fitTo(const QRect& available);

  static constexpr int border = 1;

 signals:
  // About to open, however it was asked to: the content is brought up to date here, so that
  // the window is sized and placed by what it will show.
  void aboutToOpen();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::chrono::milliseconds now() const;
  void openAt(const QRect& anchor);
  // Beside the icon: where the window goes at its present size.
  void place();

  Mode mode_;
  QWidget* content_;
  QWidget* footer_;
  FittingScrollArea* scroll_;
  Clock clock_;
  std::function<QRect()> trayGeometry_;
  std::chrono::milliseconds closedByDeactivation_{-1};
  // Where the last click on the icon was: the pointer when the tray tells no geometry.
  QRect lastAnchor_;
  // What the open window is placed by: the icon, else the pointer, as it opened.
  QRect placedBy_;
  QPoint pointer_;
};

}  // namespace velto
