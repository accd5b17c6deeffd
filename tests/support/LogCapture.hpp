#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/Logging.hpp"

namespace velto::testing {

// Collects the messages that one log category writes, at every level, while it lives; the
// category's own output and level come back when it goes.
class LogCapture {
 public:
  explicit LogCapture(const std::string& category)
      : logger_(Logging::category(category)), level_(logger_.level()), sink_(std::make_shared<Sink>()) {
    logger_.sinks().push_back(sink_);
    logger_.set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    auto& sinks = logger_.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_.set_level(level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages as written, without time, level or category.
  std::vector<std::string> messages() const { return sink_->messages(); }
  bool contains(std::string_view text) const {
    const auto all = messages();
    return std::any_of(all.begin(), all.end(), [text](const auto& line) { return line.find(text) != line.npos; });
  }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> messages() const {
      std::lock_guard guard(copyLock_);
      return messages_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard guard(copyLock_);
      messages_.emplace_back(message.payload.begin(), message.payload.end());
    }
    void flush_() override {}

   private:
    mutable std::mutex copyLock_;
    std::vector<std::string> messages_;
  };

  spdlog::logger& logger_;
  spdlog::level::level_enum level_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace velto::testing
