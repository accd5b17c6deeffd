/*
 * Runs one client command against a peer and prints its results as JSON lines. `runClientCommand`
 * picks the route: `ClientSession` sends requests straight to a given host and port, while
 * `DeviceSession` finds the peer by its id through the core. Both are run by `runSession`, which
 * spawns the session as a task, runs the context until that task ends and turns the outcome into
 * exit status 0 or 1. Failures travel as exceptions up to that point, where they become a single
 * error line.
 */
#include "ClientCommands.hpp"

#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "client/VeltoClient.hpp"
#include "core/OutgoingPairing.hpp"
#include "core/SendController.hpp"
#include "core/VeltoCore.hpp"
#include "discovery/AvahiDiscovery.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/Json.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/SettingsStore.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/UserDefaults.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"

namespace velto::peer {
namespace {

using Line = nlohmann::ordered_json;
using Command = ClientOptions::Command;

// The time a representation may take between two pieces, as the clipboard sync gives it.
constexpr std::chrono::seconds representationTimeout{15};

// One compact JSON object per line, flushed at once so that a reading program sees each event as
// it happens. Invalid UTF-8, which a file name or a peer's text may hold, is replaced instead of
// making `dump` throw.
void print(const Line& line) {
  std::cout << line.dump(-1, ' ', false, Line::error_handler_t::replace) << '\n' << std::flush;
}

void printError(const std::string& text) { print(Line{{"error", text}}); }

// Every event gives its case name; only two add fields. A progress event becomes a line with
// "event", "sent" and "total", an accepted one carries "transferID".
Line eventLine(const SendEvent& event) {
  Line line{{"event", std::string(event.caseName())}};
  if (const auto* accepted = std::get_if<SendEvent::Accepted>(&event.value)) line["transferID"] = accepted->transferID;
  if (const auto* progress = std::get_if<SendEvent::Progress>(&event.value)) {
    line["sent"] = progress->sent;
    line["total"] = progress->total;
  }
  return line;
}

// A refusal on this side, before any request.
struct LocalFailure {
  std::string text;
};

// The items of a send, in command-line order.
std::vector<OutgoingItem> outgoingItems(const ClientOptions& options) {
  std::vector<OutgoingItem> items;
  for (const auto& item : options.items) {
    switch (item.kind) {
      case ClientOptions::Item::Kind::file:
        try {
          // A file that can't be used ends the whole command, even if earlier items were fine,
          // because the list is complete before anything is sent. Only the system's reason is
          // taken from the error, as in "Couldn't send a.jpg: No such file or directory".
          items.push_back(OutgoingItem::makeFile(item.value));
        } catch (const std::filesystem::filesystem_error& error) {
          throw LocalFailure{"Couldn't send " + item.value + ": " + error.code().message()};
        }
        break;
      case ClientOptions::Item::Kind::text: items.push_back(OutgoingItem::makeText(item.value)); break;
      case ClientOptions::Item::Kind::url: items.push_back(OutgoingItem::makeURL(item.value)); break;
    }
  }
  return items;
}

// The commands sent directly to `options.to`. The peer's token comes from the known devices, and
// `pair` and `unpair` write their result back there.
class ClientSession {
 public:
  // The initializer of `client_` reads `identity_` and `settings_`, so those members must stay
  // declared before it. The parameters they came from have been moved from by then.
  ClientSession(const ClientOptions& options, Runtime runtime, DeviceIdentity identity,
                std::shared_ptr<KnownDevicesStore> knownDevices, ReceiveSettings settings)
      : options_(options),
        identity_(std::move(identity)),
        knownDevices_(std::move(knownDevices)),
        settings_(std::move(settings)),
        peerID_(Ascii::lowercase(options.deviceID)),
        client_(std::move(runtime), LocalPeer{identity_.id, settings_.name, DevicePlatforms::announced}) {}

  // Not a coroutine itself: it hands back the chosen one, whose body starts when the caller awaits
  // it.
  asio::awaitable<void> run() {
    switch (options_.command) {
      case Command::pair: return pair();
      case Command::send: return send();
      case Command::unpair: return unpair();
      case Command::clipPush: return clipPush();
      case Command::clipCurrent: return clipCurrent();
      case Command::clipFetch: return clipFetch();
    }
    // Reached only by a value outside the enumeration, as each command returns above.
    return send();
  }

 private:
  // Two requests in a row: the first yields the session and its code, the second confirms that
  // session and swaps tokens. The code is printed in between, so it can be read while the
  // confirmation is still waiting.
  asio::awaitable<void> pair() {
    auto starting = client_.pairStart(options_.to, options_.deviceID, identity_);
    const auto session = co_await std::move(starting);
    print(Line{{"code", session.code}});
    const auto myToken = VeltoCrypto::randomToken();
    auto confirming = client_.pairConfirm(options_.to, options_.deviceID, identity_, session, myToken);
    const auto answer = co_await std::move(confirming);
    // Only an automatic acceptance in the settings carries over to the new device; any other
    // policy is stored as asking.
    const auto policy = settings_.knownPolicy == KnownPolicy::autoAccept ? KnownPolicy::autoAccept : KnownPolicy::ask;
    // A platform text this side doesn't recognise is stored as Windows. Both tokens are kept: the
    // one made here for the peer and the one the peer answered with.
    KnownDevice device(peerID_, answer.name, devicePlatformFromRaw(answer.platform).value_or(DevicePlatform::windows),
                       myToken, answer.token, policy, false, Date::now());
    device.lastHost = options_.to.host;
    device.lastPort = options_.to.port;
    knownDevices_->upsert(device);
    print(Line{{"paired", true}, {"id", device.id}, {"name", device.name}, {"platform", rawValue(device.platform)}});
  }

  // Builds the items first, so a bad file fails before any request. A missing token is allowed
  // here and passed on as none, unlike in `unpair` and the clipboard commands.
  asio::awaitable<void> send() {
    auto items = outgoingItems(options_);
    const VeltoClient::EventCallback onEvent = [](const SendEvent& event) { print(eventLine(event)); };
    auto sending = client_.send(std::move(items), options_.to, options_.deviceID, peerToken(), onEvent);
    co_await std::move(sending);
    print(Line{{"sent", true}});
  }

  // The peer is told first. If that request fails, the exception skips the removal, so the device
  // and its token remain for another try.
  asio::awaitable<void> unpair() {
    const auto token = requiredToken();
    auto unpairing = client_.unpair(options_.to, options_.deviceID, token);
    co_await std::move(unpairing);
    knownDevices_->remove(peerID_);
    print(Line{{"unpaired", true}});
  }

  // Pushes a single text representation under a new random id, with this device as origin and the
  // time in milliseconds since the Unix epoch. The id is printed so that the item can be named
  // later.
  asio::awaitable<void> clipPush() {
    const auto token = requiredToken();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    ClipboardItem item(VeltoCrypto::randomUUID(), identity_.id, now.count(), {ClipRep::makeText(options_.text)});
    auto pushing = client_.pushClipboard(item, options_.to, options_.deviceID, token);
    co_await std::move(pushing);
    print(Line{{"pushed", true}, {"item", item.id}});
  }

  asio::awaitable<void> clipCurrent() {
    const auto token = requiredToken();
    auto reading = client_.currentClipboard(options_.to, options_.deviceID, token);
    const auto item = co_await std::move(reading);
    // The peer may have no current item; that is a normal answer with its own line and exit status
    // 0.
    print(item ? Line(toJSON(*item)) : Line{{"none", true}});
  }

  asio::awaitable<void> clipFetch() {
    const auto token = requiredToken();
    auto fetching = client_.fetchClipboardRep(options_.itemID, options_.rep, options_.size, options_.to,
                                              options_.deviceID, token, representationTimeout);
    const auto path = co_await std::move(fetching);
    // The size printed is the one from the command line, not one measured on the file.
    print(Line{{"path", path.string()}, {"size", options_.size}});
  }

  // An empty stored token counts as none, just like an unknown device.
  std::optional<std::string> peerToken() const {
    const auto device = knownDevices_->device(peerID_);
    if (!device || device->peerToken.empty()) return std::nullopt;
    return device->peerToken;
  }
  // Throws before any request is made, so an unpaired device costs no connection.
  std::string requiredToken() const {
    auto token = peerToken();
    if (!token) throw LocalFailure{"Not paired with this device"};
    return *token;
  }

  // Held by reference, so the caller's options must outlive the session.
  const ClientOptions& options_;
  const DeviceIdentity identity_;
  const std::shared_ptr<KnownDevicesStore> knownDevices_;
  const ReceiveSettings settings_;
  // Lowercase, so that the known device is found however the id was typed. Requests still carry
  // the id as given.
  const std::string peerID_;
  VeltoClient client_;
};

// pair and send with --device: through the hub, the send controller and the outgoing pairing,
// as the application runs them, with the same output as with --to.
class DeviceSession {
 public:
  DeviceSession(const ClientOptions& options, VeltoCore& core)
      : options_(options), core_(core), sender_(core), peerID_(Ascii::lowercase(options.deviceID)) {}

  // Store writes may still be pending when the command is done, and `runSession` stops the context
  // as soon as this task ends. Waiting for them here keeps a new pairing from being lost.
  asio::awaitable<void> run() {
    if (options_.command == Command::pair) {
      auto pairing = pair();
      co_await std::move(pairing);
    } else {
      auto sending = send();
      co_await std::move(sending);
    }
    auto flushing = core_.flushStoreWrites();
    co_await std::move(flushing);
  }

  // SIGINT or SIGTERM: the pairing is rejected, the send cancelled (after an accepted offer,
  // at the receiver too); a look-up under way ends first.
  void cancel() {
    // During the look-up `pairing_` is still null, so the flag is what stops the command once the
    // look-up returns.
    cancelled_ = true;
    if (pairing_) pairing_->reject();
    sender_.cancel(peerID_);
  }

 private:
  // Looks the peer up, then lets an `OutgoingPairing` do the exchange and waits until its phase is
  // done or failed.
  asio::awaitable<void> pair() {
    // The peer as discovery finds it, else as the known devices remember it.
    auto lookingUp = core_.browser().lookUp(peerID_, VeltoCore::lookUpTimeout);
    const auto found = co_await std::move(lookingUp);
    throwIfCancelled();
    // Used as it stands when the peer is neither found nor known: the id serves as the name too.
    NearbyDevice peer{peerID_, peerID_, DevicePlatform::windows, {}};
    if (found) {
      peer = *found;
    } else if (const auto known = core_.knownDevice(peerID_)) {
      peer.name = known->name;
      peer.platform = known->platform;
    }
    pairing_ = OutgoingPairing::make(peer, core_);
    // The callback holds a copy that shares its state with this one, so setting it there wakes the
    // wait below. Both subscriptions are made before `start`, so that no code or phase is missed,
    // and they last as long as this coroutine.
    Promise<void> ended;
    const Subscription code = pairing_->code().subscribe([](const std::string& code) { print(Line{{"code", code}}); });
    const Subscription phase = pairing_->phase().subscribe([ended](const OutgoingPairing::Phase& phase) {
      if (phase.kind == OutgoingPairing::Phase::Kind::done || phase.kind == OutgoingPairing::Phase::Kind::failed)
        ended.set();
    });
    pairing_->start();
    // This side accepts at once, as if its user had confirmed the code.
    pairing_->confirm();
    auto waiting = ended.wait();
    co_await std::move(waiting);
    // Checked before the outcome, so that a stopped pairing is reported as cancelled and not with
    // the message of the failed phase.
    throwIfCancelled();
    const auto& outcome = pairing_->phase().get();
    if (outcome.kind == OutgoingPairing::Phase::Kind::failed) throw LocalFailure{outcome.message};
    // Read only after the failed phase has been ruled out, since it is dereferenced without a
    // check.
    const auto& device = *pairing_->addedDevice();
    print(Line{{"paired", true}, {"id", device.id}, {"name", device.name}, {"platform", rawValue(device.platform)}});
  }

  // Turns the controller's completion callback into something to await: an error is thrown on, and
  // no error means the send is complete. An unknown device is sent to under its id as name.
  asio::awaitable<void> send() {
    auto items = outgoingItems(options_);
    const auto known = core_.knownDevice(peerID_);
    sender_.onEvent = [](const std::string&, const SendEvent& event) { print(eventLine(event)); };
    Promise<std::optional<VeltoClientError>> finished;
    sender_.send(std::move(items), peerID_, known ? known->displayName() : peerID_,
                 [finished](const std::optional<VeltoClientError>& error) { finished.set(error); });
    auto waiting = finished.wait();
    const auto error = co_await std::move(waiting);
    if (error) throw *error;
    print(Line{{"sent", true}});
  }

  void throwIfCancelled() const {
    if (cancelled_) throw VeltoClientError(VeltoClientError::cancelled);
  }

  const ClientOptions& options_;
  VeltoCore& core_;
  SendController sender_;
  const std::string peerID_;
  // Null until the look-up has ended. It is a member so that `cancel` can reach the pairing while
  // `pair` is suspended.
  std::shared_ptr<OutgoingPairing> pairing_;
  bool cancelled_ = false;
};

// Runs the session as a task on the program's main executor until it ends, and returns the
// exit status; the failure that ends it is printed. A stop signal calls `cancel`, or without
// one cancels the task, so that the request in flight ends as cancelled.
template <class Session>
int runSession(asio::io_context& context, const Runtime& runtime, Session& session, std::function<void()> cancel) {
  // Stays 1 unless the session runs to its end, so every failure path needs only to print.
  int status = 1;
  // The references captured here stay valid because `context.run` below doesn't return before the
  // task has finished.
  Task task = runtime.spawn([&session, &status]() -> asio::awaitable<void> {
    try {
      auto running = session.run();
      co_await std::move(running);
      status = 0;
    } catch (const LocalFailure& failure) {
      printError(failure.text);
    } catch (...) {
      // Takes everything that isn't a local refusal, cancellation included, and puts it in the
      // client's own error terms.
      printError(VeltoClientError::from(std::current_exception()).description());
    }
  });
  if (!cancel) cancel = [task] { task.cancel(); };
  asio::signal_set stopSignals(context, SIGINT, SIGTERM);
  // The wait also completes with an error when `stopSignals` is cancelled at the end, which must
  // not count as a signal. It is set up once, so only the first signal calls `cancel`.
  stopSignals.async_wait([cancel](const std::error_code& error, int) {
    if (!error) cancel();
  });
  // Work that outlives the command (a browser's linger, discovery's reconnects) ends with it.
  task.onFinished([&stopSignals, &context](std::exception_ptr) {
    stopSignals.cancel();
    // Without this, `run` would go on for as long as any other work is pending.
    context.stop();
  });
  context.run();
  return status;
}

// Prints the reason itself, so a caller that gets nothing back just returns 1.
std::optional<DeviceIdentity> readIdentity(SecretStore& secrets) {
  try {
    return DeviceIdentity::loadOrCreate(secrets);
  } catch (const std::exception& error) {
    printError(std::string("Couldn't read this device's identity: ") + error.what());
    return std::nullopt;
  }
}

int runDeviceCommand(const ClientOptions& options) {
  // The hub would go on with an identity of this run only; a test peer refuses instead, and
  // before any store has made its folder.
  auto secrets = std::make_shared<KeychainStore>();
  // Only checked here; the core gets the same secret store through `stores`.
  if (!readIdentity(*secrets)) return 1;
  auto stores = VeltoCore::Stores::shared(std::move(secrets));
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(context.get_executor(), clock, pool);
  AvahiDiscovery discovery(runtime);
  VeltoCore core(runtime, discovery, std::move(stores));
  DeviceSession session(options, core);
  return runSession(context, runtime, session, [&session] { session.cancel(); });
}

}  // namespace

// The direct route needs no discovery and no core, only the identity, the known devices and the
// settings as they are now. `defaultName` is used on this route alone.
int runClientCommand(const ClientOptions& options, const std::string& defaultName) {
  if (options.byDevice) return runDeviceCommand(options);
  auto secrets = std::make_shared<KeychainStore>();
  const auto identity = readIdentity(*secrets);
  if (!identity) return 1;
  auto knownDevices = KnownDevicesStore::shared(secrets);
  const auto settings = SettingsStore(UserDefaults::appGroup(), defaultName).settings();

  // The context first, so that it goes last.
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(context.get_executor(), clock, pool);
  ClientSession session(options, runtime, *identity, knownDevices, settings);
  // With no cancel function of its own, a stop signal cancels the task.
  return runSession(context, runtime, session, nullptr);
}

}  // namespace velto::peer
