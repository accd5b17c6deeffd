#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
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

// velto-peer running beside the test, its standard output read as JSON lines.
class PeerProgram {
 public:
  // In the test's own environment. A wrapper (a shell that sets a limit, then runs the peer in
  // its place) may come before it.
  explicit PeerProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper = {})
      : child_(command(arguments, wrapper), ownEnvironment()) {}
  // In a home of its own.
  PeerProgram(const PeerHome& home, const std::vector<std::string>& arguments)
      : child_(command(arguments), environmentIn(home)) {}

  // The next line as JSON (null when it is not JSON); none when the output ends or the time
  // runs out first.
  std::optional<Json> line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto text = child_.line(timeout);
    if (!text) return std::nullopt;
    lines_.push_back(*text);
    return json::parse(*text).value_or(Json());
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

  pid_t pid() const { return child_.pid(); }
  void shrinkOutput() { child_.shrinkOutput(); }
  void signal(int number) {
    if (child_.pid() > 0) ::kill(child_.pid(), number);
  }
  // Sends the signal (SIGTERM unless told) and returns the exit status.
  int terminate(int number = SIGTERM) {
    signal(number);
    return wait();
  }
  int wait() { return child_.wait(); }

 private:
  static std::vector<std::string> command(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> all(wrapper);
    all.push_back(VELTO_PEER);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
  static std::vector<std::string> ownEnvironment() {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) out.emplace_back(*entry);
    return out;
  }
  static std::vector<std::string> environmentIn(const PeerHome& home) {
    std::filesystem::create_directories(home.root);
    return home.environment();
  }

  ChildProcess child_;
  std::vector<std::string> lines_;
};

}  // namespace velto::testing
