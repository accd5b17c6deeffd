#pragma once

#include <memory>
#include <set>

#include <QString>

#include "platform/qt/Clipboard.hpp"

namespace velto {

// Chooses the clipboard the clipboard sync watches. In a Wayland session whose compositor
// offers data-control (KWin, sway and other wlroots compositors) it is WaylandClipboard: those
// compositors hand the clipboard to X11 programs only while an X11 window has the focus.
// Elsewhere it is Qt's (PlatformClipboard): X11, XWayland under GNOME's mutter (which hands
// it over whatever has the focus), or, on Wayland without XWayland, the clipboard as the
// focused window sees it.
struct DesktopClipboard {
  // `unread`: types whose presence means nothing of a copy is read. Needs a QGuiApplication.
  static std::unique_ptr<Clipboard> make(const std::set<QString>& unread);
};

}  // namespace velto
