#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace velto {

// Reports whether a widget's window is on screen: shown, exposed and not minimised. Reports
// changes only, starting from false; a reader destroyed while its last report was true reports
// false. X11 does not tell when other windows cover a window, so a covered window still
// counts as visible.
class WindowVisibilityReader final : public QObject {
  Q_OBJECT
 public:
  // Lives as a child of `widget` and follows it to whatever window holds it.
  WindowVisibilityReader(QWidget* widget, std::function<void(bool visible)> onChange);
  ~WindowVisibilityReader() override;

  void setOnChange(std::function<void(bool visible)> onChange) { onChange_ = std::move(onChange); }
  bool visible() const { return visible_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();
  void evaluate();
  void report(bool visible);

  QPointer<QWidget> widget_;
  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
  std::function<void(bool)> onChange_;
  bool visible_ = false;
};

}  // namespace velto
