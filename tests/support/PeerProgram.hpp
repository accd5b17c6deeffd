#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/Json.hpp"

extern char** environ;

namespace velto::testing {

// A home of its own for one velto-peer process: its identity, settings and known devices.
struct PeerHome {
  std::filesystem::path root;

  // The environment of a process that lives in this home, with no session bus (so the identity
  // goes into the file store, never into a keyring).
  std::vector<std::string> environment() const {
    const std::map<std::string, std::string> own{{"HOME", root.string()},
                                                 {"XDG_CONFIG_HOME", (root / ".config").string()},
                                                 {"XDG_DATA_HOME", (root / ".local/share").string()},
                                                 {"XDG_CACHE_HOME", (root / ".cache").string()},
                                                 {"XDG_RUNTIME_DIR", ""}};
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto name = text.substr(0, text.find('='));
      if (own.count(name) || name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY") continue;
      out.push_back(text);
    }
    for (const auto& [name, value] : own) out.push_back(name + "=" + value);
    return out;
  }
};

// velto-peer running as a process of its own in a home, its standard output read as JSON lines.
class PeerProgram {
 public:
  PeerProgram(const PeerHome& home, const std::vector<std::string>& arguments) {
    std::filesystem::create_directories(home.root);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{VELTO_PEER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = home.environment();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start velto-peer");
  }
  ~PeerProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(output_);
  }
  PeerProgram(const PeerProgram&) = delete;
  PeerProgram& operator=(const PeerProgram&) = delete;

  // The next line as JSON (null when it is not JSON); none when the output ends or the time
  // runs out first.
  std::optional<Json> line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        const auto text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        lines_.push_back(text);
        return json::parse(text).value_or(Json());
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const auto count = ::read(output_, chunk, sizeof chunk);
      if (count <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }
  // Reads lines until one satisfies `match`; none when the output ends first.
  std::optional<Json> lineWhere(const std::function<bool(const Json&)>& match,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    while (auto next = line(timeout))
      if (match(*next)) return next;
    return std::nullopt;
  }
  // Every line up to the end of the output, then the exit status.
  int finish() {
    while (line()) {
    }
    return wait();
  }
  // Lines read so far, as text.
  const std::vector<std::string>& lines() const { return lines_; }

  void signal(int number) { ::kill(pid_, number); }
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace velto::testing
