#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velto::testing {

// Hides the session bus (and the display GLib could start one for) while it lives, so that
// a KeychainStore made in a test, or in a process the test starts, finds no keyring and
// never touches the real user's one. IsolatedHome points XDG_RUNTIME_DIR away from the
// user's "bus" socket.
class NoSessionBus {
 public:
  NoSessionBus() {
    for (auto& [name, value] : saved_) {
      if (const char* current = std::getenv(name)) value = current;
      ::unsetenv(name);
    }
  }
  ~NoSessionBus() {
    for (const auto& [name, value] : saved_)
      if (value) ::setenv(name, value->c_str(), 1);
  }
  NoSessionBus(const NoSessionBus&) = delete;
  NoSessionBus& operator=(const NoSessionBus&) = delete;

 private:
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                                   {"DISPLAY", std::nullopt}};
};

}  // namespace velto::testing
