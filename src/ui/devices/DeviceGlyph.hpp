#pragma once

#include <QWidget>

#include "kit/DevicePlatform.hpp"

namespace velto {

// The symbol name that stands for a platform: "iphone", "candybarphone", "laptopcomputer", "pc".
QString platformSymbol(DevicePlatform platform);

// A device's round glyph: for a paired device a filled disc with a thin border, for any other
// device only a dashed outline; the platform's symbol at 0.38 of the side in the middle.
// Decoration only: assistive technology skips it.
class DeviceGlyph : public QWidget {
  Q_OBJECT
 public:
  DeviceGlyph(DevicePlatform platform, bool known, int size, QWidget* parent = nullptr);

  void setDevice(DevicePlatform platform, bool known);
  QSize sizeHint() const override;

  static void paint(QPainter& painter, const QRectF& square, DevicePlatform platform, bool known);
  // The dashed outline of a device that is not paired: 1.5 wide, 4 drawn and 3 left out.
  static void paintDashedOutline(QPainter& painter, const QRectF& square);
  static void paintSymbol(QPainter& painter, const QRectF& square, DevicePlatform platform, qreal scale);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DevicePlatform platform_;
  bool known_;
  int size_;
};

}  // namespace velto
