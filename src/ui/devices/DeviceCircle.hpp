#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <optional>

#include "core/SendState.hpp"
#include "kit/DevicePlatform.hpp"
#include "ui/devices/DeviceEntry.hpp"
#include "ui/devices/SendIndicator.hpp"
#include "ui/design/animation/SpinningArc.hpp"

namespace velto {


// A device's face in the popover: a round disc with the platform's symbol, the send's ring or
// spinner, a status dot or badge at its lower right, the name on up to three lines and the
// send's status on up to two. A device that is neither in view nor busy is drawn at half
// strength.
class DeviceCircle : public QAbstractButton {
  Q_OBJECT
 public:
  DeviceCircle(int size, std::optional<int> labelWidth, QWidget* parent = nullptr);

  void setDevice(const QString& name, DevicePlatform platform, bool known, bool ready);
  void setIndicator(const SendIndicator& indicator);
  // The entry's device in its send state.
  void setEntry(const DeviceEntry& entry, const SendState& state);

  const SendIndicator& indicator() const { return indicator_; }
  // 1, or 0.5 for a device that is away and idle, done or failed.
  qreal contentOpacity() const;
  QRectF circleRect() const;
  SpinningArc* spinner() const { return spinner_; }

  // The name, ", " and the status text, or "ready" / "not nearby" when there is none.
  static QString accessibleLabel(const QString& name, bool ready, const SendIndicator& indicator);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont nameFont() const;
  qreal labelWidth(qreal width) const;
  void refresh();

  int size_;
  std::optional<int> labelWidth_;
  QString name_;
  DevicePlatform platform_ = DevicePlatform::macos;
  bool known_ = true;
  bool ready_ = true;
  SendIndicator indicator_;
  QPointer<SpinningArc> spinner_;
};

}  // namespace velto
