#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "kit/DevicePlatform.hpp"
#include "ui/design/animation/AnimatedValue.hpp"
#include "ui/devices/SendIndicator.hpp"
#include "ui/design/animation/SpinningArc.hpp"

namespace velto {


// One device of the device picker, 92 wide: the glyph with the send's ring or spinner and
// badge, the name on one line and the status line (the send's, else the idle subtitle) on at
// most two. A change of the sent fraction eases over 0.2 s.
class DeviceTile : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int tileWidth = 92;
  static constexpr int glyphArea = 68;

  explicit DeviceTile(QWidget* parent = nullptr);

  void setDevice(const QString& name, DevicePlatform platform, bool known, const QString& subtitle);
  void setIndicator(const SendIndicator& indicator);

  const QString& name() const { return name_; }
  const SendIndicator& indicator() const { return indicator_; }
  QString statusText() const;
  // Where the glyph area lies in the tile.
  QRectF glyphRect() const;
  SpinningArc* spinner() const { return spinner_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  qreal statusHeight() const;

  QString name_;
  DevicePlatform platform_ = DevicePlatform::macos;
  bool known_ = true;
  QString subtitle_;
  SendIndicator indicator_;
  AnimatedValue ring_;
  QPointer<SpinningArc> spinner_;
};

}  // namespace velto
