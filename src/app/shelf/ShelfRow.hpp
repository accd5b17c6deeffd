#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "core/SendState.hpp"
#include "core/ShareItemLoader.hpp"
#include "ui/devices/DeviceEntry.hpp"

namespace velto {

class AnimatedValue;

// One device in the drop shelf and the drop target for it: the device's glyph with its status
// dot, its name over what a drop on it does now, and while a drag hovers over it the accent
// look with "Drop to send". It accepts whatever is dragged, and only ever as a copy: a move
// would tell the source to delete what was dragged.
class ShelfRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int rowHeight = 52;
  // The row paints this far outside its 52-high rectangle, so that the targeted row's 3 % growth
  // is not cut off.
  static constexpr int overhangX = 5;
  static constexpr int overhangY = 1;

  struct Look {
    DeviceEntry entry;
    SendState state;
    bool targeted = false;  // a drag hovers over this row
    bool dropRow = false;   // something was dropped on it in this showing of the shelf
    bool dimmed = false;    // another row is targeted
    bool presented = false;
  };
  struct Actions {
    // A drag entered (true) or left (false) the row.
    std::function<void(bool over)> target;
    std::function<void(std::vector<SharedItem> items)> drop;
  };

  ShelfRow(Look look, Actions actions, QWidget* parent = nullptr);

  void setLook(const Look& look);
  const Look& look() const { return look_; }
  // The row's part of the cascade: how long after the card starts to appear it follows.
  void setAppearDelay(int ms) { appearDelayMs_ = ms; }

  // The second line: the sending percentage, what a drop did, or what a drop would do.
  static QString subtitle(const SendState& state, bool ready, bool dropRow);
  static QString awayDropSubtitle();
  QString subtitle() const { return subtitle(look_.state, look_.entry.ready, look_.dropRow); }
  // "checkmark" on the drop row, else the platform's symbol.
  QString symbol() const;
  // The 52-high rectangle inside the widget.
  QRectF rowRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void updateAccessibleName();

  Look look_;
  Actions actions_;
  AnimatedValue* appear_;
  AnimatedValue* emphasis_;
  AnimatedValue* dim_;
  int appearDelayMs_ = 0;
  int appearGeneration_ = 0;
};

}  // namespace velto
