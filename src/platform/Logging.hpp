#pragma once

#include <string>

namespace spdlog {
class logger;
}

namespace velto {

// Velto's log: one logger per category ("receiver", "discovery", "clipboard", "store"),
// writing to standard error unless the application registered its own under that name.
struct Logging {
  // The logger of the category, created at first use; safe to call from any thread.
  static spdlog::logger& category(const std::string& name);
};

}  // namespace velto
