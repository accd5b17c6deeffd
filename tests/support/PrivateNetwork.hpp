#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Subprocess.hpp"

namespace velto::testing {

// The calling thread moved into a network namespace of its own, its loopback up with the
// addresses given (IPv6 addresses of several /64 prefixes, say), for tests that need addresses
// this machine does not have, without touching its own network. Sockets that the thread opens
// meanwhile (a listener, clients) belong to that namespace, also after the thread has gone
// back to the machine's at destruction; threads started before keep the machine's, which
// changes nothing for sockets they are handed. Needs root: `ready()` says whether it worked.
class PrivateNetwork {
 public:
  explicit PrivateNetwork(const std::vector<std::string>& addresses) {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || ::unshare(CLONE_NEWNET) != 0) return;
    moved_ = true;
    // The programs started here live in the thread's namespace.
    ready_ = run({"ip", "link", "set", "lo", "up"});
    for (const auto& address : addresses)
      ready_ = ready_ && run({"ip", "addr", "add", address, "dev", "lo", "nodad"});
  }
  ~PrivateNetwork() {
    if (moved_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
  }
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  bool ready() const { return ready_; }

 private:
  static bool run(const std::vector<std::string>& command) {
    Subprocess program(command);
    program.finish();
    return program.exitCode() == 0;
  }

  int original_ = -1;
  bool moved_ = false;
  bool ready_ = false;
};

}  // namespace velto::testing
