#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/execution_context.hpp>

#include "core/IncomingTransfer.hpp"
#include "core/OutgoingPairing.hpp"
#include "core/PromptBound.hpp"
#include "core/RecentItem.hpp"
#include "core/SendState.hpp"
#include "core/VeltoCore.hpp"
#include "discovery/VeltoAdvertiser.hpp"
#include "https/EventLoopGroup.hpp"
#include "kit/ReceivedFilesCollector.hpp"
#include "platform/InstanceFolder.hpp"
#include "platform/UserDefaults.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/CoalescedWrite.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Task.hpp"
#include "server/ReceiverHooks.hpp"
#include "server/ServerOptions.hpp"
#include "server/VeltoServer.hpp"

namespace velto {

// A pairing that waits for this user's answer, with the user's choice for the device's later
// offers (the prompt's switch changes it in place).
struct IncomingPair {
  PairPrompt prompt;
  bool receiveWithoutAsking = false;

  const std::string& id() const { return prompt.id; }
  bool operator==(const IncomingPair&) const = default;
};

// The application's side of the receiver: it starts the receiver once, announces it on the
// network while receiving is on, holds the questions the receiver puts to the user until they
// are answered (or the receiver stops waiting), follows incoming transfers, hands received
// texts, links and files to the application's callbacks, and keeps the recent items, received
// and sent, under "velto.recents" in the user defaults.
//
//   ReceiverModel receiver(core);
//   receiver.onText = [&](const std::string& text, const RemoteSender& from) { clipboard.put(text); };
//   receiver.onOfferPrompt = [&](const OfferPrompt& prompt) { notify(prompt); };
//   receiver.saveFile = ReceiverHooks::saveInto(downloads, blockingWork);   // before start
//   runtime.spawn([&]() -> asio::awaitable<void> { co_await receiver.start(); });
//   ...
//   receiver.decide(prompt, OfferDecision::accept);   // the user's answer
//
// The receiver's hooks hold the model weakly: once it is gone, questions are refused at once and
// events dropped. The model owns the receiver and its threads; it never stops the receiver on
// its own (turning receiving off only withdraws the announcement, and the receiver refuses
// offers itself), but destroying the model stops it.
//
// Concurrency: main executor only. The hub must outlive the model.
class ReceiverModel {
 public:
  // How the receiver is started and where the recent items are kept; the defaults are the
  // application's, tests and velto-peer change them.
  struct Options {
    // Where "velto.recents" lives; the application's standard suite when none.
    std::shared_ptr<UserDefaults> defaults;
    // Tried first; when it is taken (or 0) the system picks a port.
    std::optional<int> port = preferredPort;
    // "::" also takes IPv4, and falls back to "0.0.0.0".
    std::string host = "::";
    ServerOptions server;
    unsigned eventLoopThreads = EventLoopGroup::defaultThreadCount();
  };

  static constexpr int preferredPort = 48217;
  static constexpr std::string_view recentsKey = "velto.recents";
  // A stored list that could not be read at all is kept under this key before the first new
  // list replaces it.
  static constexpr std::string_view unreadableRecentsKey = "velto.recents.unreadable";
  static constexpr std::size_t maxRecents = 50;
  static constexpr std::chrono::milliseconds readvertiseDelay{800};
  static constexpr std::chrono::seconds addDeviceLookUpTimeout{3};
  static constexpr std::string_view startFailurePrefix = "Couldn't start receiving: ";
  // Questions (offers and pairings together) that may wait for the user from one asker, from
  // the addresses of one IPv6 /64 together, and from all askers of a kind; one beyond any is
  // refused at once ("declined") and the refusal logged: no waiting question is withdrawn for
  // it. Devices that are not paired, known by the address they come from (the id they claim
  // is their word alone), share one such bound; paired devices that showed their token, known
  // by their id, have another, so that no stranger can take their places. The network of an
  // asker whose question ended unanswered (withdrawn, timed out) cools down before its askers
  // may ask again (`PromptBound`).
  static constexpr std::size_t maxWaitingPerSender = 3;
  static constexpr std::size_t maxWaitingPerNetwork = 6;
  static constexpr std::size_t maxWaiting = 12;

  // Reads the stored recent items (briefly blocking: call it at start-up); starts nothing.
  ReceiverModel(VeltoCore& core, Options options);
  explicit ReceiverModel(VeltoCore& core);
  // Refuses every question still waiting, then stops the receiver (waiting for its connections
  // for at most `options.server.stopTimeout`) and withdraws the announcement.
  ~ReceiverModel();
  ReceiverModel(const ReceiverModel&) = delete;
  ReceiverModel& operator=(const ReceiverModel&) = delete;

  // --- State (observable) ---

  // The receiver listens.
  const Observable<bool>& isRunning() const { return isRunning_; }
  // The announcement on the network is in place.
  const Observable<bool>& isAdvertising() const { return isAdvertising_; }
  // Why the announcement is not in place while it is asked for (no daemon answers, the daemon
  // refused it); none once a daemon holds it.
  const Observable<std::optional<std::string>>& advertisingError() const { return advertiser_.lastError; }
  // The port the receiver bound, once it runs.
  const Observable<std::optional<std::int64_t>>& port() const { return port_; }
  // Offers that wait for the user, oldest first.
  const Observable<std::vector<SharedOfferPrompt>>& offerPrompts() const { return offerPrompts_; }
  // Pairings that wait for the user, oldest first.
  const Observable<std::vector<IncomingPair>>& pairPrompts() const { return pairPrompts_; }
  // Received and sent items, newest first; at most `maxRecents` after any change. Each change
  // makes a new list of the same items (`RecentItem::bounded`), which are never copied.
  const Observable<std::vector<SharedRecentItem>>& recents() const { return recents_; }
  // The incoming transfers that hold a file, by transfer id, while they run.
  const Observable<std::map<std::string, IncomingTransfer>>& incoming() const { return incoming_; }
  // The number of transfers the receiver holds.
  const Observable<std::int64_t>& activeTransfers() const { return activeTransfers_; }
  // Why the receiver could not start: `startFailurePrefix` and the reason.
  const Observable<std::optional<std::string>>& lastError() const { return lastError_; }
  // One line for the popover: why an add-device request found nothing, the clipboard's notices.
  const Observable<std::optional<std::string>>& notice() const { return notice_; }
  void setNotice(std::optional<std::string> notice) { notice_.set(std::move(notice)); }
  // An outgoing pairing that an offer accepted with "add device" asked for; the application
  // opens it and clears it with `takePendingPairing`.
  const Observable<std::shared_ptr<OutgoingPairing>>& pendingPairing() const { return pendingPairing_; }
  std::shared_ptr<OutgoingPairing> takePendingPairing();

  // --- What the application sets (before `start`) ---

  std::function<void(const std::string& text, const RemoteSender& from)> onText = [](auto&, auto&) {};
  std::function<void(const std::string& link, const RemoteSender& from)> onURL = [](auto&, auto&) {};
  std::function<void(const OfferItem& item, const SavedFile& saved, const RemoteSender& from)> onFileSaved =
      [](auto&, auto&, auto&) {};
  // Once per finished transfer that saved files: where they went, in the order they were saved.
  std::function<void(const std::vector<std::filesystem::path>& files, const RemoteSender& from)> onFilesReceived =
      [](auto&, auto&) {};
  // A question joined its queue.
  std::function<void(const OfferPrompt& prompt)> onOfferPrompt = [](auto&) {};
  std::function<void(const PairPrompt& prompt)> onPairPrompt = [](auto&) {};
  // After every change of the queues (also a late answer or a withdrawal that changed nothing).
  std::function<void()> onPromptsChanged = [] {};
  // Every event the receiver reports, after the model has applied it; the event is the
  // callback's to keep (a text of a megabyte is moved on, not copied).
  std::function<void(ReceiverEvent event)> onEvent = [](const ReceiverEvent&) {};

  // The receiver's save hook: at first into the user's Downloads folder (looked up for each
  // file). Read once, when `start` builds the receiver.
  ReceiverHooks::SaveFile saveFile;
  // Points `saveFile` at a folder of the application's choosing (the move runs on the model's
  // threads for saves).
  void saveInto(std::filesystem::path folder);
  // The clipboard service; none serves no clipboard routes. Read once, by `start`.
  std::optional<ClipboardHooks> clipboardHooks;

  // --- Running ---

  // Starts the receiver on the preferred port and announces it; a failure lands in `lastError`
  // (nothing retries). Once the receiver runs, or while a start is under way, it only brings
  // the announcement in line. Never throws, except operation_aborted when its task is cancelled.
  asio::awaitable<void> start();
  // Brings the announcement in line with the state: on with the current device name and the
  // port while the receiver runs and receiving is on, else off.
  void advertiseIfNeeded();
  // Runs `advertiseIfNeeded` after `readvertiseDelay`, replacing a pending one (the device name
  // changes as the user types).
  void scheduleReadvertise();
  // Stops the receiver (velto-peer's end). The events it reports meanwhile are applied once
  // the executor runs again; the queued questions are refused.
  asio::awaitable<void> stopReceiver();

  // --- Prompts ---

  // The user's answer to an offer; the prompt leaves the queue. An offer no longer queued
  // (answered, withdrawn) changes nothing but still tells `onPromptsChanged`.
  void decide(const OfferPrompt& prompt, OfferDecision decision);
  // The user's answer to a pairing, with the pair's `receiveWithoutAsking`.
  void decide(const IncomingPair& pair, bool accepted);
  // The queued offer with this id; none when it is not queued.
  SharedOfferPrompt offerPrompt(const std::string& id) const;
  // The pairing prompt's switch.
  void setReceiveWithoutAsking(const std::string& pairPromptID, bool value);

  // --- Events and recent items ---

  // An event as the receiver's thread hands it over: with the recent item it makes, if any,
  // already made as the list keeps it (previews cut), so that the main executor only inserts it.
  struct PreparedEvent {
    ReceiverEvent event;
    std::optional<RecentItem> recent;

    static PreparedEvent of(ReceiverEvent event);
  };

  // The hooks that `start` gives the receiver: questions queue here, events reach `handle`.
  // Events that arrive while the main executor is busy wait together and are applied as one
  // batch at its next turn.
  ReceiverHooks makeHooks();
  // Applies events in the order the receiver reported them, as one change of the model: the
  // recent items they add go in together, and each observable list tells its subscribers once;
  // then the callbacks run, event by event, in that order.
  void handle(std::vector<PreparedEvent> events);
  // Puts the item first (as `RecentItem::bounded` keeps it), cuts the list to `maxRecents` and
  // stores it, together with the changes that follow within half a second.
  void addRecent(RecentItem item);
  // A finished send as a recent item.
  void recordSent(const SentRecord& record);

 private:
  void enqueue(SharedOfferPrompt prompt, Reply<OfferDecision> reply);
  void enqueue(PairPrompt prompt, Reply<PairDecision> reply);
  void cancelPrompt(const std::string& id);
  void refuseEveryQuestion();
  void requestAddDevice(const RemoteSender& sender);
  // Puts the items (bounded, oldest first) first in the list, newest first, in one change.
  void insertRecents(std::vector<SharedRecentItem> items);
  void loadRecents();
  void storeRecents();

  VeltoCore& core_;
  Options options_;
  std::shared_ptr<UserDefaults> defaults_;

  Observable<bool> isRunning_{false};
  Observable<bool> isAdvertising_{false};
  Observable<std::optional<std::int64_t>> port_;
  Observable<std::vector<SharedOfferPrompt>> offerPrompts_;
  Observable<std::vector<IncomingPair>> pairPrompts_;
  Observable<std::vector<SharedRecentItem>> recents_;
  Observable<std::map<std::string, IncomingTransfer>> incoming_;
  Observable<std::int64_t> activeTransfers_{0};
  Observable<std::optional<std::string>> lastError_;
  Observable<std::optional<std::string>> notice_;
  Observable<std::shared_ptr<OutgoingPairing>> pendingPairing_;

  std::map<std::string, Reply<OfferDecision>> offerWaiters_;
  std::map<std::string, Reply<PairDecision>> pairWaiters_;
  ReceivedFilesCollector receivedFiles_;
  std::map<std::string, RemoteSender> receivedFrom_;
  // The stored list could not be read at all: it is kept aside before the first write.
  bool storedRecentsUnreadable_ = false;
  // Written off the main executor: each write replaces the file and syncs it.
  CoalescedWrite recentsWrites_;

  VeltoAdvertiser advertiser_;
  Subscription advertiserState_;
  Task readvertise_;
  std::uint64_t readvertiseGeneration_ = 0;
  std::vector<Task> addDeviceLookUps_;
  bool starting_ = false;
  // Asked when the model goes, so that a start still under way stops what it started.
  std::stop_source startAbandoned_;

  // Declared in this order so that they go in the reverse one: the receiver is stopped first,
  // then the saves' threads end, then the event loops that the saves answer to. A start under
  // way shares the loops and the folder.
  std::shared_ptr<EventLoopGroup> loops_;
  asio::execution_context savesContext_;
  // Threads only while files are being saved: a receiver at rest keeps none.
  BlockingPool saves_{2};
  asio::any_io_executor savesExecutor_;
  std::shared_ptr<InstanceFolder> incomingFolder_;
  std::shared_ptr<VeltoServer> server_;

  // Taken for each question before it is queued, given back with its answer.
  std::shared_ptr<PromptBound> unpairedBound_ =
      std::make_shared<PromptBound>(maxWaitingPerSender, maxWaitingPerNetwork, maxWaiting, core_.runtime().clock());
  // A paired device is its own network.
  std::shared_ptr<PromptBound> pairedBound_ =
      std::make_shared<PromptBound>(maxWaitingPerSender, maxWaitingPerSender, maxWaiting, core_.runtime().clock());

  // The hooks and tasks hold this weakly: they do nothing once the model is gone.
  std::shared_ptr<ReceiverModel*> self_;
};

}  // namespace velto
