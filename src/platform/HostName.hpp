#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velto {

// This machine's name as people know it, the device name until the user picks one: the pretty
// host name that the system's settings keep (PRETTY_HOSTNAME in /etc/machine-info), else the
// host name, else "Linux".
struct HostName {
  static std::string current();
  // The pretty name in a machine-info file: the value of PRETTY_HOSTNAME, unquoted; none when
  // the file or the entry is missing or the value is empty.
  static std::optional<std::string> prettyName(const std::filesystem::path& machineInfo);
};

}  // namespace velto
