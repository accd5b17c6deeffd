#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/ShelfRow.hpp"
#include "runtime/Signal.hpp"
#include "core/SendState.hpp"
#include "ui/devices/DeviceEntry.hpp"
#include "ui/design/KeyCaps.hpp"

namespace velto {

class AnimatedValue;
class SendController;

// What the shelf's card shows: the drop shelf's state and the send state of each device.
struct DropShelfViewState {
  std::vector<DeviceEntry> devices;
  std::optional<std::string> targeted;
  std::optional<ShelfDrop> dropped;
  bool presented = false;
  bool waitingForDrag = false;
  // The shortcut's keys; none: no shortcut.
  std::vector<KeyCap> keys;
  QString spoken;
  std::map<std::string, SendState> sends;

  SendState sendState(const std::string& id) const;
};

// The drop shelf's card: the app icon, "Send with Velto" and the shortcut's keys; one row per
// paired device (or a hint while there is none); a footer that says what to do next. Under a
// compositor the card floats on a transparent margin with its shadow and scales in from its
// leading edge; without one it is an opaque card with no margin.
class DropShelfView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cardWidth = 296;
  static constexpr int shadowMargin = 24;

  struct Actions {
    // A drag entered a row, or left it (which clears the target only while it names that row).
    std::function<void(const std::string& id)> target;
    std::function<void(const std::string& id)> leave;
    std::function<void(std::vector<SharedItem> items, const DeviceEntry& entry)> drop;
  };

  DropShelfView(Actions actions, bool composited, QWidget* parent = nullptr);
  // The shelf's card, following the shelf and the devices' sends (none: every device idle).
  DropShelfView(DropShelfController& shelf, SendController* sender, bool composited, QWidget* parent = nullptr);
  ~DropShelfView() override;

  void setState(const DropShelfViewState& state);
  const DropShelfViewState& state() const { return state_; }
  bool composited() const { return composited_; }
  void setComposited(bool composited);

  static QString footer(const DropShelfViewState& state);
  static QString emptyText();
  QString footer() const { return footer(state_); }
  const std::vector<ShelfRow*>& rows() const { return rows_; }
  KeyCaps* keyCaps() const { return keyCaps_; }
  // The card inside the widget, without the shadow's margin.
  QRectF cardRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Layout;
  Layout measure() const;
  // Measures the card for the state and places the key caps and rows; what the size hints and
  // the painting read after.
  void relayout();
  void rowTargeted(const std::string& id, bool over);

  Actions actions_;
  bool composited_;
  DropShelfViewState state_;
  std::vector<ShelfRow*> rows_;
  KeyCaps* keyCaps_;
  AnimatedValue* present_;
  std::unique_ptr<Layout> layout_;
  // Reads the shelf and the sends into the state; none without a shelf.
  std::function<void()> read_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velto
