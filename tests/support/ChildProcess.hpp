#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velto::testing {

// A program that runs beside the test, as a direct child that the test waits for (nothing here
// reaps orphans): standard output read line by line, standard error shared with the test. It is
// killed when the test's thread ends, however it ends, so no daemon outlives a test that a time
// limit stopped; destroying it kills it too.
class ChildProcess {
 public:
  // `environment`: the whole environment of the program, "NAME=value" each.
  ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here on.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(out[1], 1);
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    output_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Makes the pipe of the program's output as small as the system allows, so that a test that
  // stops reading fills it soon.
  void shrinkOutput() { ::fcntl(output_, F_SETPIPE_SZ, 4096); }

  // The next line of output; none when the output has ended or the time runs out first.
  std::optional<std::string> line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        auto text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const auto count = ::read(output_, chunk, sizeof chunk);
      if (count <= 0) {
        // The output ended: a last line without a newline is a line too.
        if (buffer_.empty()) return std::nullopt;
        return std::exchange(buffer_, std::string());
      }
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // The lines still to come, until the program closes its output.
  std::vector<std::string> remainingLines(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    while (const auto next = line(timeout)) lines.push_back(*next);
    return lines;
  }

  // Sends `signal`, waits for the end (killing the program once `grace` has passed) and returns
  // the exit status (128 + the signal's number when a signal ended it).
  int stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    ::kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (true) {
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) break;
      if (ended < 0 && errno != EINTR) return -1;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        return wait();
      }
      ::usleep(10'000);
    }
    pid_ = -1;
    return decode(status);
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return decode(status);
  }

 private:
  static int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace velto::testing
