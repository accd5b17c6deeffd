/*
 * Keeps one tally for the whole burst and one since the last written line; both are logged only
 * when a call arrives, as no timer runs.
 */
#include "platform/BurstLog.hpp"

#include <spdlog/logger.h>

namespace velto {

BurstLog::BurstLog(spdlog::logger& log, std::string what, std::string during)
    : log_(log), what_(std::move(what)), during_(std::move(during)) {}

bool BurstLog::refused() {
  constexpr auto summaryInterval = std::chrono::minutes(1);
  ++total_;
  const auto now = std::chrono::steady_clock::now();
  if (inBurst_++ == 0) {
    writtenAt_ = now;
    return true;
  }
  // The burst's first refusal is left out, since the caller writes that one.
  ++unwritten_;
  if (now - writtenAt_ >= summaryInterval) {
    log_.warn("{} more {} in the last minute", unwritten_, what_);
    unwritten_ = 0;
    writtenAt_ = now;
  }
  return false;
}

void BurstLog::atRest() {
  if (inBurst_ == 0) return;
  log_.warn("{} {} {}", inBurst_, what_, during_);
  inBurst_ = unwritten_ = 0;
}

}  // namespace velto
