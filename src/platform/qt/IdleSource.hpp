#pragma once

#include <chrono>

namespace velto {

// Time since the user's last input event of any kind.
class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // Zero when it cannot be told.
  virtual std::chrono::milliseconds idleTime() const = 0;
};

}  // namespace velto
