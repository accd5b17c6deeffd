#pragma once

#include <QWidget>

namespace velto {

// The dotted connector between the two devices of a pairing: a line through the middle, 2 wide,
// round dots 2 long with gaps of 5.
class DottedLine : public QWidget {
  Q_OBJECT
 public:
  explicit DottedLine(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace velto
