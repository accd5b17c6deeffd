#pragma once

// Samples one thread's CPU time (user + system, from /proc/self/task/<tid>/stat) every 10 ms
// from a thread of its own; the figure is the most of it that any one second holds, which is
// how long the thread answered nothing else in that second.
//
//   ThreadCpuProbe probe(::gettid());   // on the GUI thread
//   ... probe.stop(); probe.busiestSecond() ...

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velto::bench {

class ThreadCpuProbe {
  using Clock = std::chrono::steady_clock;

 public:
  explicit ThreadCpuProbe(pid_t thread)
      : stat_("/proc/self/task/" + std::to_string(thread) + "/stat"), thread_([this] { run(); }) {}
  ~ThreadCpuProbe() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The most CPU time, in seconds, that any one second between the first and the last sample holds.
  double busiestSecond() const {
    double busiest = 0;
    std::size_t last = 0;
    for (std::size_t first = 0; first < samples_.size(); ++first) {
      while (last + 1 < samples_.size() && samples_[last + 1].first - samples_[first].first <= std::chrono::seconds(1)) ++last;
      busiest = std::max(busiest, samples_[last].second - samples_[first].second);
    }
    return busiest;
  }
  double total() const { return samples_.empty() ? 0 : samples_.back().second - samples_.front().second; }

 private:
  // utime and stime, the 14th and 15th fields, after the name in parentheses (which may hold spaces).
  double cpuSeconds() const {
    std::ifstream in(stat_);
    std::string line;
    std::getline(in, line);
    const auto closing = line.rfind(')');
    if (closing == std::string::npos) return 0;
    std::istringstream fields(line.substr(closing + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
      if (index >= 14) ticks += std::atol(field.c_str());
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
  }
  void run() {
    while (!stopping_) {
      samples_.emplace_back(Clock::now(), cpuSeconds());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    samples_.emplace_back(Clock::now(), cpuSeconds());
  }

  std::string stat_;
  std::atomic<bool> stopping_ = false;
  std::vector<std::pair<Clock::time_point, double>> samples_;  // read only once the thread has ended
  std::thread thread_;
};

}  // namespace velto::bench
