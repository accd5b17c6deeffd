#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velto::testing {

// A child process started at construction with the test's environment: its standard input
// fed from a text, its standard output collected, its standard error shared with the test.
class Subprocess {
 public:
  explicit Subprocess(const std::vector<std::string>& arguments, const std::string& input = "") {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
    // Inputs are small: they fit the pipe's buffer, so this cannot block. The read end stays
    // open meanwhile, so that a child that has already exited cannot raise SIGPIPE here.
    const bool fed = spawned == 0 && (input.empty() || ::write(in[1], input.data(), input.size()) ==
                                                           static_cast<ssize_t>(input.size()));
    ::close(in[0]);
    ::close(in[1]);
    if (spawned != 0) {
      ::close(output_);
      throw std::runtime_error("cannot start " + arguments.front());
    }
    if (!fed) {
      finish();
      throw std::runtime_error("cannot feed " + arguments.front());
    }
  }
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess() {
    if (pid_ > 0) finish();
  }

  // Reads the whole output and waits for the exit; returns the output.
  std::string finish() {
    char buffer[4096];
    for (ssize_t count; (count = ::read(output_, buffer, sizeof buffer)) != 0;) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) break;
      outputText_.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outputText_;
  }
  int exitCode() const { return exitCode_; }

  // Whether a program of that name is on PATH.
  static bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
      start = end + 1;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int exitCode_ = -1;
  std::string outputText_;
};

}  // namespace velto::testing
