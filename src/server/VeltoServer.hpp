#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "https/BodyBudget.hpp"
#include "https/ConnectionCounts.hpp"
#include "https/EventLoopGroup.hpp"
#include "https/Inbound.hpp"
#include "https/RequestBodies.hpp"
#include "https/RequestContext.hpp"
#include "https/RouteOutcome.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/ReceiveSettings.hpp"
#include "platform/InstanceFolder.hpp"
#include "server/DecisionWait.hpp"
#include "server/PairingTable.hpp"
#include "server/ReceiverHooks.hpp"
#include "server/ServerOptions.hpp"
#include "server/TransferTable.hpp"
#include "server/UploadRoom.hpp"

namespace velto {

class HTTPSListener;
struct PeerClaim;

// The HTTPS receiver that peers call: it holds what every request needs (identity, known
// devices, receive settings, hooks, tables) and the listener. Shared by reference: build it
// with `create`. While it runs, its tasks keep it alive; `stop` lets it go.
class VeltoServer final : public std::enable_shared_from_this<VeltoServer> {
 public:
  using SettingsFunction = std::function<ReceiveSettings()>;
  template <class T>
  using Waited = velto::Waited<T>;

  // Stores the arguments; touches neither the network nor the file system. The loop group,
  // the store and whatever the hooks and the settings function use must outlive the server.
  static std::shared_ptr<VeltoServer> create(EventLoopGroup& loop, DeviceIdentity identity,
                                             std::shared_ptr<KnownDevicesStore> knownDevices,
                                             SettingsFunction settings, ReceiverHooks hooks,
                                             std::filesystem::path incomingDirectory, ServerOptions options = {});
  // Releases the fields only: neither stops a listener nor deletes files.
  ~VeltoServer();

  // An incoming folder of this process's own in "VeltoIncoming" under Velto's private cache
  // folder (on disk, not in memory: an upload may take what the disk has beside its minimum
  // free), held until the returned claim goes; a claim removes the folders of receivers that
  // are gone. Throws std::filesystem::filesystem_error.
  static InstanceFolder claimIncomingFolder();

  // Empties and recreates the incoming folder, then binds the TLS listener: hosts "::" then
  // "0.0.0.0" for "::" (else `host` alone), each with the given port then any port. Returns
  // the bound port; when already running, returns its port and does nothing else. Also raises
  // the process's limit of open descriptors as far as it may go, and lowers the bound of open
  // connections (logged) when the limit in force leaves no room for it. Throws
  // std::filesystem::filesystem_error (folder), std::system_error (TLS context, or the last
  // bind's error). Not to be called again before an earlier call has returned.
  std::int64_t start(std::optional<int> port, const std::string& host);
  // Closes the listener and cancels every connection and the sweeper; waits for the
  // connections to end (a save under way gives up and removes what it copied), for at most
  // `options.stopTimeout`; then ends every transfer left with "stopped", deletes the incoming
  // folder and reports the count 0. Events come in that order: nothing is reported after the
  // count, until the next start. Nothing when not running. Call it from outside the event loop.
  void stop();
  std::optional<std::int64_t> port() const;
  bool isRunning() const;
  // The listener's count of connections; all zero when not running.
  ConnectionCounts connectionCounts() const;
  std::int64_t activeTransferCount() const;

  // For the request handlers.
  const DeviceIdentity& identity() const { return identity_; }
  KnownDevicesStore& knownDevices() const { return *knownDevices_; }
  ReceiveSettings settings() const { return settings_(); }
  const ReceiverHooks& hooks() const { return hooks_; }
  const ServerOptions& options() const { return options_; }
  const std::filesystem::path& incomingDirectory() const { return incomingDirectory_; }
  TransferTable& transfers() { return transfers_; }
  // What a body from a peer that showed no token may take, asked for when its reading starts.
  BodyShare unauthenticatedBody(const RequestContext& context);
  const BodyBudget& unauthenticatedBodies() const { return unauthenticatedBodies_; }
  // What a body from the paired device that showed its token may take: its lease counts what
  // holding and decoding the body costs, until the decoded value is handed on.
  BodyShare pairedBody(const KnownDevice& device) {
    return BodyShare{pairedBodies_, ShareHolder::device(device.id), std::nullopt};
  }
  const BodyBudget& pairedBodies() const { return pairedBodies_; }
  // The place among the questions that wait for the user for one from this request's sender
  // (`known` when it showed its token): an empty handle when the application bounds none, none
  // when it has no room.
  std::optional<std::shared_ptr<const void>> takePlace(const RequestContext& context, const KnownDevice* known,
                                                       std::string_view what) const;
  PairingTable& pairings() { return pairings_; }

  // Starts the expiry sweeper unless one runs; called after a transfer enters the table.
  void ensureSweeper();
  // A sweeper runs, until it has wholly ended (once a pass leaves the table empty).
  bool sweeping() const { return sweepers_.load() > 0; }
  // One expiry pass: ends every transfer idle past the expiry.
  void sweepExpired();

  // The peer API: picks the handler for one request head.
  asio::awaitable<RouteOutcome> route(RequestContext& context, Inbound& inbound);

  // Waits for the user's decision, racing it against the decision time-out and the peer's
  // disconnect.
  template <class T>
  asio::awaitable<Waited<T>> waitForDecision(const RequestContext& context, std::function<void(Reply<T>)> ask) {
    return velto::waitForDecision<T>(context, options_.decisionTimeout, std::move(ask));
  }

 private:
  struct Running;
  struct Sweeper;

  VeltoServer(EventLoopGroup& loop, DeviceIdentity identity, std::shared_ptr<KnownDevicesStore> knownDevices,
              SettingsFunction settings, ReceiverHooks hooks, std::filesystem::path incomingDirectory,
              ServerOptions options);

  static asio::awaitable<void> sweep(std::shared_ptr<VeltoServer> self, std::shared_ptr<Sweeper> sweeper);
  // Waits while the transfer's acceptance is still on its way to the peer.
  asio::awaitable<void> untilAnnounced(const std::string& transferID);
  // Transfers left the table: once a burst of them has, the memory they held goes back.
  void transfersLeft();
  void report(ReceiverEvent event) const;
  RouteOutcome info() const;

  // Handlers of the peer API, one per route. The route table drains the body before the ones
  // that take no `inbound`, and reads the sender's claim once for those that take `claim`.
  asio::awaitable<RouteOutcome> handlePairStart(RequestContext& context, Inbound& inbound);
  asio::awaitable<RouteOutcome> handlePairConfirm(RequestContext& context, Inbound& inbound);
  RouteOutcome handleUnpair(const PeerClaim& claim);
  asio::awaitable<RouteOutcome> handleOffer(RequestContext& context, const PeerClaim& claim, Inbound& inbound);
  asio::awaitable<RouteOutcome> handleUpload(RequestContext& context, const std::string& transferID,
                                             const std::string& itemID, Inbound& inbound);
  asio::awaitable<RouteOutcome> handleCancel(const std::string& transferID);
  asio::awaitable<RouteOutcome> handleClipboardPush(RequestContext& context, const PeerClaim& claim, Inbound& inbound);
  asio::awaitable<RouteOutcome> handleClipboardCurrent(const PeerClaim& claim);
  asio::awaitable<RouteOutcome> handleClipboardRep(const PeerClaim& claim, const std::string& itemID,
                                                   const std::string& repID);

  EventLoopGroup& loop_;
  const DeviceIdentity identity_;
  const std::shared_ptr<KnownDevicesStore> knownDevices_;
  const SettingsFunction settings_;
  const ReceiverHooks hooks_;
  const std::filesystem::path incomingDirectory_;
  const ServerOptions options_;
  TransferTable transfers_;
  PairingTable pairings_;
  BodyBudget unauthenticatedBodies_;
  BodyBudget pairedBodies_;
  // The disk that the uploads under way may still take, by what they announced.
  UploadRoom uploadRoom_;

  // The answer to "v1/info" for the name and switch it was made for.
  struct InfoAnswer {
    std::string name;
    bool receiving = false;
    HTTPResponse response;
  };
  mutable std::mutex infoLock_;
  mutable std::optional<InfoAnswer> info_;

  // Cleared by stop once it has reported its last event, set again by start.
  std::atomic<bool> reporting_{true};

  mutable std::mutex runningLock_;
  std::unique_ptr<Running> running_;
  std::mutex sweeperLock_;
  std::shared_ptr<Sweeper> sweeper_;
  // Sweepers whose coroutine has not ended yet.
  std::atomic<int> sweepers_{0};
};

}  // namespace velto
