/*
 * Picks the clipboard at run time: the Wayland one is tried first, and Qt's is made when that
 * gives nothing.
 */
#include "platform/qt/DesktopClipboard.hpp"

#include <QGuiApplication>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"
#include "platform/qt/PlatformClipboard.hpp"
#include "platform/qt/WaylandClipboard.hpp"

namespace velto {

std::unique_ptr<Clipboard> DesktopClipboard::make(const std::set<QString>& unread) {
  auto& log = Logging::category("clipboard");
  // An empty WAYLAND_DISPLAY counts as unset, so such a session goes straight to Qt's clipboard
  // without the log line.
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    if (auto wayland = WaylandClipboard::connect({unread, {}})) return wayland;
    log.info("the compositor offers no data-control: the clipboard as {} sees it",
             QGuiApplication::platformName() == QLatin1String("xcb") ? "XWayland" : "the focused window");
  }
  return std::make_unique<PlatformClipboard>();
}

}  // namespace velto
