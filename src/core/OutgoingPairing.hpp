#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/VeltoClient.hpp"
#include "core/VeltoCore.hpp"
#include "kit/HostPort.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/NearbyDevice.hpp"
#include "kit/WireBodies.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Task.hpp"

namespace velto {

// One attempt to pair this device with a nearby one: it finds the peer's address, runs the
// pairing start and, at once, the confirmation (which waits while the peer's user compares the
// codes), shows the code for this user to compare, and stores the peer as a known device once
// both the peer's answer and this user's confirmation are in, in either order. The pairing view
// shows it, calls `start()` when shown, `confirm()` for "Codes match" and `reject()` for
// "Codes don't match". One object serves one attempt.
//
//   auto pairing = OutgoingPairing::make(nearby, core);
//   auto sub = pairing->phase().subscribe([&](const auto& phase) { show(phase); });
//   pairing->start();
//
// After `reject()` nothing is stored: an answer that still arrives is followed by an unpair, so
// the peer does not keep a pairing that this side refused. In `done`, `reject()` does nothing.
//
// Concurrency: main executor only. The hub must outlive the pairing's requests.
class OutgoingPairing : public std::enable_shared_from_this<OutgoingPairing> {
 public:
  struct Phase {
    enum class Kind {
      connecting,      // finding the peer, starting the pairing
      confirm,         // the code is known; the confirmation is on its way
      waitingForPeer,  // this user confirmed; the peer has not answered yet
      done,            // the peer is stored as a known device
      failed,          // `message` says why, for the user
    };
    Kind kind = Kind::connecting;
    std::string message;

    static Phase connecting() { return {}; }
    static Phase confirm() { return {Kind::confirm, {}}; }
    static Phase waitingForPeer() { return {Kind::waitingForPeer, {}}; }
    static Phase done() { return {Kind::done, {}}; }
    static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }

    // "connecting", "confirm", "waitingForPeer", "done" or "failed".
    std::string_view caseName() const;
    bool operator==(const Phase&) const = default;
  };

  static constexpr std::string_view rejectedText = "Not added.";

  // A pairing that has not started: phase `connecting`, no code, a fresh token for the peer.
  static std::shared_ptr<OutgoingPairing> make(NearbyDevice peer, VeltoCore& core);

  const std::string& id() const { return id_; }
  const std::string& peerID() const { return peer_.id; }
  const std::string& peerName() const { return peer_.name; }
  DevicePlatform peerPlatform() const { return peer_.platform; }
  // Whether a known device with the peer's id existed when the pairing was made.
  bool replacesKnownDevice() const { return replacesKnownDevice_; }

  // Empty until the pairing start has answered, then four digits.
  const Observable<std::string>& code() const { return code_; }
  const Observable<Phase>& phase() const { return phase_; }
  // Whether the peer's offers will be taken without asking: at first, whether the receive
  // settings take known devices' offers so; the pairing view's switch changes it.
  const Observable<bool>& receiveWithoutAsking() const { return receiveWithoutAsking_; }
  void setReceiveWithoutAsking(bool value) { receiveWithoutAsking_.set(value); }
  // Whether the peer has answered that it added this device (it then waits for this user).
  bool peerAnswered() const { return response_.has_value(); }
  // The record stored in `done`.
  const std::optional<KnownDevice>& addedDevice() const { return added_; }

  // Begins the attempt; nothing when it has begun already or was rejected.
  void start();
  // This user's confirmation that the codes match.
  void confirm();
  // This user's statement that they differ.
  void reject();

  // The text that the `failed` phase shows for an error that ended the attempt.
  static std::string failureText(std::exception_ptr error, const std::string& peerName);

 private:
  OutgoingPairing(NearbyDevice peer, VeltoCore& core);

  static asio::awaitable<void> run(std::weak_ptr<OutgoingPairing> weak);
  asio::awaitable<void> pair();
  void finishIfReady();
  // Tells the peer, in a task nobody waits for, to forget this device.
  void unpairPeer();

  VeltoCore& core_;
  const std::string id_;
  const NearbyDevice peer_;
  const bool replacesKnownDevice_;
  const std::string myToken_;
  Observable<std::string> code_;
  Observable<bool> receiveWithoutAsking_;
  Observable<Phase> phase_;
  Task task_;
  bool userConfirmed_ = false;
  bool rejected_ = false;
  std::optional<PairResponse> response_;
  std::optional<HostPort> address_;
  std::optional<KnownDevice> added_;
};

}  // namespace velto
