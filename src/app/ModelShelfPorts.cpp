/*
 * Answers the drop shelf by forwarding each call to the model's core, send controller or notifier.
 * It keeps no state of its own, so an answer reflects the model at the moment of the call. A hold
 * on the browser is given back through releaseBrowser(), which passes on how long to linger.
 */
#include "app/ModelShelfPorts.hpp"

#include <algorithm>

#include "app/MacModel.hpp"
#include "core/SendController.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {

std::vector<DeviceEntry> ModelShelfPorts::devices() const {
  std::vector<DeviceEntry> entries = DeviceEntry::all(model_.core());
  // Entries not marked known are dropped, so the shelf never offers them as targets. The order of
  // the rest is kept.
  std::erase_if(entries, [](const DeviceEntry& entry) { return !entry.known; });
  return entries;
}

bool ModelShelfPorts::listed(const std::string& deviceID) const { return model_.core().isNearby(deviceID); }

void ModelShelfPorts::holdBrowser() { model_.core().browser().hold(); }

void ModelShelfPorts::releaseBrowser(std::chrono::milliseconds linger) { model_.core().browser().release(linger); }

SendState ModelShelfPorts::state(const std::string& deviceID) const { return model_.sender().state(deviceID); }

void ModelShelfPorts::send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name,
                           SendController::OnFinish onFinish) {
  model_.sender().send(std::move(items), deviceID, std::move(name), std::move(onFinish));
}

void ModelShelfPorts::cancel(const std::string& deviceID) { model_.sender().cancel(deviceID); }

void ModelShelfPorts::notify(const std::string& title, const std::string& body) {
  NotificationRequest request;
  // A fresh random identifier each time, so two notifications with the same title and body still
  // count as separate ones.
  request.identifier = QString::fromStdString(VeltoCrypto::randomUUID());
  request.title = QString::fromStdString(title);
  request.body = QString::fromStdString(body);
  model_.services().notifier.post(std::move(request));
}

}  // namespace velto
