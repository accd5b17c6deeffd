#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velto {

// What the whole send reports while it runs, in this order: waitingForAcceptance, accepted,
// progress (first with 0 sent, then during and after each upload), finished.
struct SendEvent {
  struct WaitingForAcceptance {
    bool operator==(const WaitingForAcceptance&) const = default;
  };
  struct Accepted {
    std::string transferID;
    bool operator==(const Accepted&) const = default;
  };
  // Bytes of file content uploaded so far, out of the sum of the offered sizes of the files.
  struct Progress {
    std::int64_t sent = 0;
    std::int64_t total = 0;
    bool operator==(const Progress&) const = default;
  };
  struct Finished {
    bool operator==(const Finished&) const = default;
  };

  using Value = std::variant<WaitingForAcceptance, Accepted, Progress, Finished>;
  Value value;

  // "waitingForAcceptance", "accepted", "progress" or "finished".
  std::string_view caseName() const;

  bool operator==(const SendEvent&) const = default;
};

}  // namespace velto
