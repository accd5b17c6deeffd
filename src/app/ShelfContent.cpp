/*
 * Builds the shelf's card: a title above one drop row per device, rebuilt whenever the shelf's
 * device list changes. A row reports drags over it to the controller as the targeted device, and a
 * drop hands over the dropped items with the row's own copy of the device entry. The controller
 * must outlive the card, since card and rows hold it by reference.
 */
#include "app/ShelfContent.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/DropShelfController.hpp"
#include "app/DroppedItems.hpp"
#include "ui/CopyDrop.hpp"

namespace velto {
namespace {

// A plain stand-in for the designed card: the devices' names as drop rows.
class ShelfRowLabel final : public QLabel {
 public:
  ShelfRowLabel(DropShelfController& shelf, DeviceEntry entry, QWidget* parent)
      : QLabel(parent), shelf_(shelf), entry_(std::move(entry)) {
    setText(QString::fromStdString(entry_.name));
    // A device's name is shown literally, even if it contains markup.
    setTextFormat(Qt::PlainText);
    setAcceptDrops(true);
    setMinimumSize(220, 52);
    setObjectName(QString::fromStdString("row:" + entry_.id));
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (acceptAsCopy(*event)) shelf_.setTargeted(entry_.id);
  }
  void dragMoveEvent(QDragMoveEvent* event) override { acceptAsCopy(*event); }
  void dragLeaveEvent(QDragLeaveEvent*) override { shelf_.leave(entry_.id); }
  void dropEvent(QDropEvent* event) override {
    // Qt sends no leave event after a drop, so the row's targeting is ended here, whether or not
    // the drop is accepted.
    shelf_.leave(entry_.id);
    if (acceptAsCopy(*event)) shelf_.drop(droppedItems(*event->mimeData()), entry_);
  }

 private:
  DropShelfController& shelf_;
  DeviceEntry entry_;
};

class ShelfCard final : public QWidget {
 public:
  explicit ShelfCard(DropShelfController& shelf) : shelf_(shelf) {
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Send with Velto"), this);
    layout->addWidget(title);
    rows_ = new QVBoxLayout();
    layout->addLayout(rows_);
    // Shows the devices known now; the subscription brings the later changes.
    fill(shelf_.devices().get());
    subscription_ = shelf_.devices().subscribe([this](const std::vector<DeviceEntry>& devices) { fill(devices); });
  }

 private:
  void fill(const std::vector<DeviceEntry>& devices) {
    // A layout item does not own its widget, so both are deleted. Deleting the item alone would
    // leave the old row on the card.
    while (QLayoutItem* item = rows_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const DeviceEntry& entry : devices) rows_->addWidget(new ShelfRowLabel(shelf_, entry, this));
  }

  DropShelfController& shelf_;
  QVBoxLayout* rows_;
  // Declared last, so it is destroyed first and no device change calls fill() on a card half gone.
  Subscription subscription_;
};

}  // namespace

// The card has no parent: the caller takes ownership.
QWidget* makeShelfContent(DropShelfController& shelf) { return new ShelfCard(shelf); }

}  // namespace velto
