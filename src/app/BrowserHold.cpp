#include "app/BrowserHold.hpp"

#include <memory>

#include "discovery/VeltoBrowser.hpp"

namespace velto {

std::function<void(bool visible)> holdBrowserWhileVisible(VeltoBrowser& browser, std::chrono::milliseconds linger) {
  // The reader reports changes only, but a hold must never be released twice.
  auto holding = std::make_shared<bool>(false);
  return [&browser, linger, holding](bool visible) {
    if (visible == *holding) return;
    *holding = visible;
    if (visible) {
      browser.hold();
    } else {
      browser.release(linger);
    }
  };
}

}  // namespace velto
