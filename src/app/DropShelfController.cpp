/*
 * Keeps the drop shelf's settings and targeted device as observable values, and holds the model
 * and ports by address without owning them. Nothing here watches for the shortcut or shows a
 * panel: refresh(), tick(), drop() and cancel() do nothing, and waiting() is always empty. Changes
 * therefore reach only whoever observes the values.
 */
#include "app/DropShelfController.hpp"

#include "app/MacModel.hpp"

namespace velto {

DropShelfController::DropShelfController(Runtime runtime, std::shared_ptr<UserDefaults> defaults, ShelfDesktop desktop)
    : runtime_(std::move(runtime)),
      defaults_(std::move(defaults)),
      probe_(std::move(desktop.probe)),
      makePanel_(std::move(desktop.makePanel)),
      self_(std::make_shared<DropShelfController*>(this)) {}

DropShelfController::~DropShelfController() = default;

ShelfDesktop ShelfDesktop::system() { return {}; }

void DropShelfController::setModel(MacModel& model) { model_ = &model; }
void DropShelfController::setPorts(ShelfPorts& ports) { ports_ = &ports; }
void DropShelfController::refresh() {}
void DropShelfController::setEnabled(bool on) { enabled_.set(on, Notify::always); }
void DropShelfController::setShortcut(std::optional<ShelfShortcut> shortcut) { shortcut_.set(shortcut, Notify::always); }
void DropShelfController::setRecording(bool on) { recording_.set(on); }
void DropShelfController::setTargeted(std::optional<std::string> deviceID) { targeted_.set(std::move(deviceID)); }
// Clears the target only if it is still this device. When the pointer goes from A to B and B is
// targeted before A's leave arrives, B stays targeted.
void DropShelfController::leave(const std::string& deviceID) {
  if (targeted_.get() == deviceID) targeted_.set(std::nullopt);
}
std::vector<QueuedSend> DropShelfController::waiting() const { return {}; }
void DropShelfController::drop(std::vector<SharedItem>, const DeviceEntry&) {}
void DropShelfController::cancel(const QueuedSend&) {}
QRectF DropShelfController::frame(QSizeF size, QPointF near) { return frame(size, near, std::nullopt); }
// Ignores the position: a size of 200 by 100 gives a rectangle of that size at (0, 0).
QRectF DropShelfController::frame(QSizeF size, QPointF, std::optional<QRectF>) { return QRectF({}, size); }
void DropShelfController::tick() {}

}  // namespace velto
