/*
 * Each accessor asks Logging for its category anew on every call and keeps no logger itself.
 */
#include "runtime/Loggers.hpp"

#include "platform/Logging.hpp"

namespace velto {

spdlog::logger& Loggers::receiver() { return Logging::category("receiver"); }

spdlog::logger& Loggers::discovery() { return Logging::category("discovery"); }

spdlog::logger& Loggers::clipboard() { return Logging::category("clipboard"); }

}  // namespace velto
