#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace velto {

// SIGTERM, SIGINT and SIGHUP, while the object lives, call `stop` on Qt's event loop, so that a
// program ends as it does when the user ends it: the handler only writes to a socket that
// the loop watches. By default `stop` ends the event loop. The default handling comes back
// when the object goes.
//
// Needs a QCoreApplication. One at a time: the handler knows one socket.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stop = defaultStop());
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static std::function<void()> defaultStop();

  static inline int writeEnd_ = -1;
  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace velto
