#pragma once

#include <spdlog/logger.h>

namespace velto {

// The log categories of the core, discovery and clipboard code, so that no caller spells a
// category's name: Loggers::receiver().debug("advertiseIfNeeded port={} running={}", port, running).
// Each is Logging::category of that name (standard error unless the program installed its own);
// tests read them with LogCapture.
//
// Concurrency: any thread, as spdlog's loggers.
struct Loggers {
  static spdlog::logger& receiver();
  static spdlog::logger& discovery();
  static spdlog::logger& clipboard();
};

}  // namespace velto
