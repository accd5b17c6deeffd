#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "server/Reply.hpp"

namespace velto::testing {

// The user's side of the decision hooks: it answers every prompt at once with `autoAnswer`, or
// keeps the prompt for the test to answer. A prompt that the receiver withdraws is answered
// with `onWithdraw` and counted.
template <class Prompt, class Decision>
class DecisionDesk {
 public:
  DecisionDesk(std::optional<Decision> autoAnswer, Decision onWithdraw)
      : autoAnswer_(std::move(autoAnswer)), onWithdraw_(std::move(onWithdraw)) {}

  // Takes the prompt as the hook gives it: a value, or shared with the receiver; notes the
  // place an offer was handed, without keeping it.
  auto hook() {
    return [this](auto prompt, Reply<Decision> reply, std::shared_ptr<const void> place = nullptr) {
      std::optional<Decision> answer;
      {
        std::lock_guard guard(lock_);
        places_.push_back(place);
        if constexpr (std::is_same_v<decltype(prompt), Prompt>) prompts_.push_back(prompt);
        else prompts_.push_back(*prompt);
        answer = autoAnswer_;
        if (!answer) replies_.push_back(reply);
      }
      if (answer) {
        reply(*answer);
        return;
      }
      reply.onCancel([this, reply] {
        {
          std::lock_guard guard(lock_);
          ++withdrawn_;
        }
        reply(onWithdraw_);
      });
    };
  }

  void setAutoAnswer(std::optional<Decision> answer) {
    std::lock_guard guard(lock_);
    autoAnswer_ = std::move(answer);
  }
  // Answers the prompt kept at `index`.
  void answer(std::size_t index, Decision decision) {
    std::optional<Reply<Decision>> reply;
    {
      std::lock_guard guard(lock_);
      reply = replies_.at(index);
    }
    (*reply)(decision);
  }
  std::vector<Prompt> prompts() const {
    std::lock_guard guard(lock_);
    return prompts_;
  }
  // The places the prompts were handed, in order (empty where none was).
  std::vector<std::weak_ptr<const void>> places() const {
    std::lock_guard guard(lock_);
    return places_;
  }
  int withdrawn() const {
    std::lock_guard guard(lock_);
    return withdrawn_;
  }
  bool waitForPrompts(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return waitUntil([&] { return prompts().size() >= count; }, timeout);
  }
  bool waitForWithdrawn(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return waitUntil([&] { return withdrawn() >= count; }, timeout);
  }

 private:
  static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  mutable std::mutex lock_;
  std::optional<Decision> autoAnswer_;
  Decision onWithdraw_;
  std::vector<Prompt> prompts_;
  std::vector<Reply<Decision>> replies_;
  std::vector<std::weak_ptr<const void>> places_;
  int withdrawn_ = 0;
};

}  // namespace velto::testing
