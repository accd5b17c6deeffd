#include "platform/HostName.hpp"

#include <unistd.h>

#include <fstream>

namespace velto {
namespace {

// A value as an environment-style file writes it: plain, or in single or double quotes, where
// a backslash keeps the next character.
std::string unquote(const std::string& value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
    return value;
  std::string out;
  const auto inner = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && value.front() == '"' && i + 1 < inner.size()) ++i;
    out += inner[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> HostName::prettyName(const std::filesystem::path& machineInfo) {
  std::ifstream in(machineInfo);
  const std::string key = "PRETTY_HOSTNAME=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    auto value = unquote(line.substr(key.size()));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string HostName::current() {
  if (auto pretty = prettyName("/etc/machine-info")) return *pretty;
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux";
  return name;
}

}  // namespace velto
