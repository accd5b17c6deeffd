#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace spdlog {
class logger;
}

namespace velto {

// Tells the log about the refusals of one bound a burst at a time, so that a flood costs a
// few lines however long it lasts: the caller writes the first refusal of a burst in its own
// words (`refused` says when), this writes how many more came every minute while the burst
// lasts and the burst's whole count once the caller says the bound is at rest (what it holds
// has emptied), which ends the burst.
//
//   BurstLog refusals(Logging::category("receiver"), "connections refused", "while their host held its share");
//   if (refusals.refused()) log.warn("refused a connection from {}: ...", host);
//   ...
//   if (open == 0) refusals.atRest();
//
// Concurrency: none of its own; the bound's lock serialises the calls.
class BurstLog {
 public:
  // `what` names what befell the refused things ("request bodies from peers without a token
  // refused"); `during` ends the line of a burst's count ("while their budget was full").
  BurstLog(spdlog::logger& log, std::string what, std::string during);

  // Counts a refusal; true when it begins a burst, which the caller then writes to the log.
  bool refused();
  // The bound holds nothing any more: the burst, if one went on, is over and its count is written.
  void atRest();
  // Refusals since the log was made.
  std::size_t total() const { return total_; }

 private:
  spdlog::logger& log_;
  const std::string what_;
  const std::string during_;
  // Refusals since the current burst began (0 outside a burst), since its count was last
  // written, and when that was.
  std::size_t inBurst_ = 0;
  std::size_t unwritten_ = 0;
  std::chrono::steady_clock::time_point writtenAt_;
  std::size_t total_ = 0;
};

}  // namespace velto
