#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/transfers/ItemsPreview.hpp"

namespace velto {

class VeText;
class VeTextButton;

// The send panel's drop target: a dashed box asking for files while nothing is staged, a
// solid one with the staged items' preview and "Clear" once something is. A drop stages the
// dropped files in place of what was staged; a drop without files is refused.
class SendDropZone : public QWidget {
  Q_OBJECT
 public:
  explicit SendDropZone(QWidget* parent = nullptr);

  void setStaged(const std::vector<ItemsPreview::Item>& staged);
  bool highlighted() const { return dropTargeted_; }
  bool dashed() const { return staged_.empty(); }
  ItemsPreview* preview() const { return preview_; }
  VeTextButton* clearButton() const { return clear_; }
  VeText* hintText() const { return hint_; }

  // "Drop zone. Drop files to send." or "Ready to send 1 item" / "Ready to send 3 items".
  static QString accessibleLabel(std::size_t stagedCount);

  std::function<void(const QList<QUrl>& files)> onStage;
  std::function<void()> onClear;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void setTargeted(bool targeted);

  std::vector<ItemsPreview::Item> staged_;
  bool dropTargeted_ = false;
  QWidget* stagedBox_;
  ItemsPreview* preview_;
  VeTextButton* clear_;
  QWidget* emptyBox_;
  VeText* hint_;
};

}  // namespace velto
