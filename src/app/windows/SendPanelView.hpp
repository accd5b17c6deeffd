#pragma once

#include <QList>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/devices/DevicePicker.hpp"
#include "ui/transfers/ItemsPreview.hpp"

class QAbstractButton;

namespace velto {

class SendDropZone;
class WindowVisibilityReader;

struct SendPanelState {
  std::vector<ItemsPreview::Item> staged;
  std::vector<DevicePicker::Device> mine;
  std::vector<DevicePicker::Device> nearby;
};

struct SendPanelActions {
  std::function<void()> done;
  std::function<void(const QList<QUrl>& files)> stage;  // replaces what is staged
  std::function<void()> clear;
  std::function<void()> stageClipboard;
  std::function<void()> chooseFiles;
  // The device grid's choices: a click sends the staged items, a drop on a tile sends the
  // dropped files, a click with nothing staged chooses files for that device.
  DevicePicker::Actions picker;
  // The panel's window became visible (true) or stopped being visible (false).
  std::function<void(bool visible)> visibilityChanged;
};

// A scroll area as high as its content, up to `maximum`.
class CappedScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  CappedScrollArea(int maximum, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int maximum_;
};

// The send panel: "Send" with "Done", the drop zone, the devices (scrolling beyond 340) and the
// two ways to stage something else: the clipboard and a file chooser.
class SendPanelView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maximumListHeight = 340;

  explicit SendPanelView(SendPanelActions actions, QWidget* parent = nullptr);
  ~SendPanelView() override;

  void setState(const SendPanelState& state);

  SendDropZone* dropZone() const { return dropZone_; }
  DevicePicker* picker() const { return picker_; }
  QScrollArea* deviceList() const { return scroll_; }
  QAbstractButton* doneButton() const { return done_; }
  QAbstractButton* clipboardButton() const { return clipboard_; }
  QAbstractButton* chooseButton() const { return choose_; }

 private:
  SendPanelActions actions_;
  SendDropZone* dropZone_;
  CappedScrollArea* scroll_;
  DevicePicker* picker_;
  QAbstractButton* done_;
  QAbstractButton* clipboard_;
  QAbstractButton* choose_;
  WindowVisibilityReader* visibility_;
};

}  // namespace velto
