#pragma once

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velto::testing {

// A helper program (Xvfb, dbus-daemon) run as a direct child for as long as the object lives:
// standard input from /dev/null, standard output to a pipe that readLine reads, standard
// error shared with the test unless `quiet`. Stopped with SIGTERM, then SIGKILL, and always
// waited for.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments, bool quiet = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output without the line end; none at the end or after the time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  void stop();
  // Sends SIGTERM (or `signal`) and waits up to `timeout` for the end, its output left open
  // meanwhile: the exit status of a program that ended by itself, none when a signal ended it
  // (it is killed when the time runs out).
  std::optional<int> terminate(std::chrono::milliseconds timeout, int signal = SIGTERM);
  // Waits up to `timeout` for an end that something else brings: as `terminate`, sending nothing.
  std::optional<int> waitForEnd(std::chrono::milliseconds timeout) { return terminate(timeout, 0); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace velto::testing
