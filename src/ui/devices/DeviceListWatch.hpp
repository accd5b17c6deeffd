#pragma once

#include <functional>

#include "runtime/Signal.hpp"

namespace velto {

class SendController;
class VeltoCore;

// What a view that lists devices follows: it calls `changed` after every change of the hub's
// known devices and of the browser's devices and, given a send controller, of the send states.
// The view re-reads what it shows there; `changed` runs inside the change, on the main
// executor. Destroying the watch stops the calls.
class DeviceListWatch {
 public:
  DeviceListWatch(const VeltoCore& core, const SendController* sender, std::function<void()> changed);
  DeviceListWatch(const DeviceListWatch&) = delete;
  DeviceListWatch& operator=(const DeviceListWatch&) = delete;

 private:
  std::function<void()> changed_;
  Subscription known_;
  Subscription browsed_;
  Subscription states_;
};

}  // namespace velto
