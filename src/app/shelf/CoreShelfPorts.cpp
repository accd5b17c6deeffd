/*
 * Forwards the shelf's requests to the core, the send controller and the notifier, keeping no
 * state of its own. Only devices() and notify() do more than pass a call on: one filters, the
 * other builds a request.
 */
#include "app/shelf/CoreShelfPorts.hpp"

#include "core/SendController.hpp"
#include "core/VeltoCore.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/qt/Notifier.hpp"

namespace velto {

std::vector<DeviceEntry> CoreShelfPorts::devices() const {
  std::vector<DeviceEntry> entries = DeviceEntry::all(core_);
  // Nearby devices that are not known are left out, so the shelf offers no row for them.
  std::erase_if(entries, [](const DeviceEntry& entry) { return !entry.known; });
  return entries;
}

bool CoreShelfPorts::listed(const std::string& deviceID) const { return core_.isNearby(deviceID); }

void CoreShelfPorts::holdBrowser() { core_.browser().hold(); }

// Has to balance an earlier holdBrowser(); nothing here counts the holds, so the caller must.
void CoreShelfPorts::releaseBrowser(std::chrono::milliseconds linger) { core_.browser().release(linger); }

SendState CoreShelfPorts::state(const std::string& deviceID) const { return sender_.state(deviceID); }

void CoreShelfPorts::send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name,
                          SendController::OnFinish onFinish) {
  sender_.send(std::move(items), deviceID, std::move(name), std::move(onFinish));
}

void CoreShelfPorts::cancel(const std::string& deviceID) { sender_.cancel(deviceID); }

void CoreShelfPorts::notify(const std::string& title, const std::string& body) {
  NotificationRequest request;
  // A fresh identifier for each call keeps two notifications with the same text separate requests.
  request.identifier = QString::fromStdString(VeltoCrypto::randomUUID());
  request.title = QString::fromStdString(title);
  request.body = QString::fromStdString(body);
  notifier_.post(std::move(request));
}

}  // namespace velto
