#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/OutgoingItem.hpp"

namespace velto {

// What a device's tile shows of the send to it.
struct SendState {
  enum class Kind {
    idle,        // nothing under way (also a device never sent to)
    connecting,  // finding the device, resolving its address, posting the offer
    waiting,     // the offer is posted; the peer's user has not accepted yet
    sending,     // accepted; the files upload (`progress` from 0 to 1)
    done,        // finished; shown for 3 s
    failed,      // `message` says why, for the user
  };

  Kind kind = Kind::idle;
  double progress = 0;
  std::string message;

  static SendState idle() { return {}; }
  static SendState connecting() { return {Kind::connecting, 0, {}}; }
  static SendState waiting() { return {Kind::waiting, 0, {}}; }
  static SendState sending(double progress) { return {Kind::sending, progress, {}}; }
  static SendState done() { return {Kind::done, 0, {}}; }
  static SendState failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }

  // connecting, waiting and sending.
  bool isBusy() const { return kind == Kind::connecting || kind == Kind::waiting || kind == Kind::sending; }
  // "idle", "connecting", "waiting", "sending", "done" or "failed".
  std::string_view caseName() const;

  bool operator==(const SendState&) const = default;
};

// A send that finished: the name the sender gave the device, and what went.
struct SentRecord {
  std::string deviceName;
  std::vector<OutgoingItem> items;

  bool operator==(const SentRecord&) const = default;
};

}  // namespace velto
