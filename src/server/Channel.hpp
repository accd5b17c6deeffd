#pragma once

#include <functional>

namespace velto {

// The connection that carries a request, as far as a request handler needs to see it.
class Channel {
 public:
  virtual ~Channel() = default;
  // Runs `callback` once when the connection has closed: at once when it has closed already.
  // Registrations are never withdrawn; the callback may run on any thread.
  virtual void whenClosed(std::function<void()> callback) = 0;
};

}  // namespace velto
