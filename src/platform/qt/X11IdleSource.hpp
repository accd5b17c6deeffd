#pragma once

#include "platform/qt/IdleSource.hpp"

namespace velto {

// The X server's idle time (MIT-SCREEN-SAVER extension, XScreenSaverQueryInfo) on the
// application's own X connection. Without an X display (Wayland, offscreen) or the extension,
// it reports zero, so the user counts as present.
class X11IdleSource final : public IdleSource {
 public:
  X11IdleSource();
  ~X11IdleSource() override;
  X11IdleSource(const X11IdleSource&) = delete;
  X11IdleSource& operator=(const X11IdleSource&) = delete;

  std::chrono::milliseconds idleTime() const override;

 private:
  void* display_ = nullptr;  // Display*, owned by Qt
  void* info_ = nullptr;     // XScreenSaverInfo*
};

}  // namespace velto
