/*
 * Funnels up to three subscriptions into one callback that gets no details of the change. The
 * handlers capture `this`, so the object must stay where it was built.
 */
#include "ui/devices/DeviceListWatch.hpp"

#include "core/SendController.hpp"
#include "core/VeltoCore.hpp"

namespace velto {

DeviceListWatch::DeviceListWatch(const VeltoCore& core, const SendController* sender, std::function<void()> changed)
    : changed_(std::move(changed)) {
  known_ = core.knownDevices().subscribe([this](const auto&) { changed_(); });
  browsed_ = core.browser().devices.subscribe([this](const auto&) { changed_(); });
  if (sender) states_ = sender->states().subscribe([this](const auto&) { changed_(); });
}

}  // namespace velto
