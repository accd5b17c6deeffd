/*
 * Reads the X server's idle time into one buffer, allocated by the constructor, overwritten by
 * each idleTime() call and freed by the destructor.
 */
#include "platform/qt/X11IdleSource.hpp"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace velto {

X11IdleSource::X11IdleSource() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return;
  int eventBase = 0, errorBase = 0;
  if (!XScreenSaverQueryExtension(x11->display(), &eventBase, &errorBase)) return;
  // Set only once the extension has answered; until then null makes idleTime() return zero without
  // a request.
  display_ = x11->display();
  info_ = XScreenSaverAllocInfo();
}

X11IdleSource::~X11IdleSource() {
  if (info_) XFree(info_);
}

std::chrono::milliseconds X11IdleSource::idleTime() const {
  if (!display_ || !info_) return std::chrono::milliseconds(0);
  auto* display = static_cast<Display*>(display_);
  auto* info = static_cast<XScreenSaverInfo*>(info_);
  if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) return std::chrono::milliseconds(0);
  // The server counts in milliseconds, so 5000 means five seconds.
  return std::chrono::milliseconds(info->idle);
}

}  // namespace velto
