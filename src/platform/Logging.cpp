#include "platform/Logging.hpp"

#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace velto {

spdlog::logger& Logging::category(const std::string& name) {
  // Creation is serialised: spdlog refuses a second logger with the same name.
  static std::mutex creation;
  std::lock_guard lock(creation);
  if (auto existing = spdlog::get(name)) return *existing;
  return *spdlog::stderr_color_mt(name);
}

}  // namespace velto
