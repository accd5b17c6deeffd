#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/OutgoingItem.hpp"
#include "client/SendEvent.hpp"
#include "client/VeltoClientError.hpp"
#include "core/SendState.hpp"
#include "core/VeltoCore.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Task.hpp"

namespace velto {

// The sends of an executable, at most one at a time per device: each send is a task that finds
// the device's address and runs the client's send, while the device's `SendState` follows it
// for its tile. Every send path ends here (drops, the clipboard, the send panel, the drop
// shelf, the "Send to" helper).
//
//   SendController sender(core);
//   sender.onSent = [&](const SentRecord& record) { recents.recordSent(record); };
//   sender.send(items, device.id, device.displayName());
//   auto sub = sender.states().subscribe([&](const auto&) { redraw(); });
//
// A send that starts while an earlier one to the same device is still ending (its 3 s of
// `done`, or cancelled and not yet returned) is the device's current send from then on: the
// earlier one's last steps change nothing of it, and `cancel` stops the current one.
//
// Concurrency: main executor only. The hub must outlive the controller and its sends.
class SendController {
 public:
  // With no error after a success; else the error that ended the send (`cancelled` included).
  using OnFinish = std::function<void(const std::optional<VeltoClientError>& error)>;

  static constexpr std::chrono::seconds doneShownFor{3};

  explicit SendController(VeltoCore& core);
  // Sends still running go on to their end; they change no state and call no `onSent`, but
  // still call their `onFinish`.
  ~SendController();
  SendController(const SendController&) = delete;
  SendController& operator=(const SendController&) = delete;

  // The state of every device sent to; every write tells the subscribers, even an equal one.
  const Observable<std::map<std::string, SendState>>& states() const { return states_; }
  // `idle` for a device never sent to.
  SendState state(const std::string& deviceID) const;
  // Whether any device is connecting, waiting or sending.
  bool anyActive() const;
  // Whether the last send to any device failed (and is still shown as such).
  bool anyFailed() const;

  // Starts a send of `items` to the device, shown under `name`; ignored (and `onFinish` never
  // called) while the device is busy. Failures become the device's `failed` state and reach
  // `onFinish`; nothing is thrown.
  void send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name, OnFinish onFinish = {});
  // Cancels the device's send, if any, and makes it `idle`.
  void cancel(const std::string& deviceID);
  // The same for every device sent to. Returns the sends it cancelled: each ends once its
  // receiver has been told (or telling it failed), which a program that is about to end waits for.
  std::vector<Task> cancelAll();

  // Once per successful send.
  std::function<void(const SentRecord&)> onSent;
  // Each event of the current send of a device, after its state took it.
  std::function<void(const std::string& deviceID, const SendEvent&)> onEvent;

 private:
  struct Running {
    std::uint64_t generation = 0;
    Task task;
  };

  static asio::awaitable<void> run(std::weak_ptr<SendController*> weak, VeltoCore& core,
                                   std::vector<OutgoingItem> items, std::string deviceID, std::string name,
                                   OnFinish onFinish, std::uint64_t generation);
  // The controller, while the send of this generation is still the device's current one.
  static SendController* current(const std::weak_ptr<SendController*>& weak, const std::string& deviceID,
                                 std::uint64_t generation);
  void apply(const SendEvent& event, const std::string& deviceID);
  void setState(const std::string& deviceID, SendState state);

  VeltoCore& core_;
  Observable<std::map<std::string, SendState>> states_;
  std::map<std::string, Running> tasks_;
  std::uint64_t lastGeneration_ = 0;
  std::shared_ptr<SendController*> self_;
};

}  // namespace velto
