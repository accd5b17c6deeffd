#pragma once

namespace velto {

// Whether secure keyboard input is on (a password field has the keyboard), so that what is
// copied meanwhile is never synced.
class SecureInputProbe {
 public:
  virtual ~SecureInputProbe() = default;
  virtual bool secureInputActive() const = 0;
};

// X11 and Wayland have no such state, and probing by grabbing the keyboard would steal
// keystrokes. Password managers mark their copies instead (x-kde-passwordManagerHint), which
// the clipboard sync looks for.
class NoSecureInputProbe final : public SecureInputProbe {
 public:
  bool secureInputActive() const override { return false; }
};

}  // namespace velto
