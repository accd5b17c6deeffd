#include "ClientCommands.hpp"

#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "client/VeltoClient.hpp"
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

void print(const Line& line) {
  std::cout << line.dump(-1, ' ', false, Line::error_handler_t::replace) << '\n' << std::flush;
}

void printError(const std::string& text) { print(Line{{"error", text}}); }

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

class ClientSession {
 public:
  ClientSession(const ClientOptions& options, Runtime runtime, DeviceIdentity identity,
                std::shared_ptr<KnownDevicesStore> knownDevices, ReceiveSettings settings)
      : options_(options),
        identity_(std::move(identity)),
        knownDevices_(std::move(knownDevices)),
        settings_(std::move(settings)),
        peerID_(Ascii::lowercase(options.deviceID)),
        client_(std::move(runtime), LocalPeer{identity_.id, settings_.name, DevicePlatforms::announced}) {}

  asio::awaitable<void> run() {
    switch (options_.command) {
      case Command::pair: return pair();
      case Command::send: return send();
      case Command::unpair: return unpair();
      case Command::clipPush: return clipPush();
      case Command::clipCurrent: return clipCurrent();
      case Command::clipFetch: return clipFetch();
    }
    return send();
  }

 private:
  asio::awaitable<void> pair() {
    auto starting = client_.pairStart(options_.to, options_.deviceID, identity_);
    const auto session = co_await std::move(starting);
    print(Line{{"code", session.code}});
    const auto myToken = VeltoCrypto::randomToken();
    auto confirming = client_.pairConfirm(options_.to, options_.deviceID, identity_, session, myToken);
    const auto answer = co_await std::move(confirming);
    const auto policy = settings_.knownPolicy == KnownPolicy::autoAccept ? KnownPolicy::autoAccept : KnownPolicy::ask;
    KnownDevice device(peerID_, answer.name, devicePlatformFromRaw(answer.platform).value_or(DevicePlatform::windows),
                       myToken, answer.token, policy, false, Date::now());
    device.lastHost = options_.to.host;
    device.lastPort = options_.to.port;
    knownDevices_->upsert(device);
    print(Line{{"paired", true}, {"id", device.id}, {"name", device.name}, {"platform", rawValue(device.platform)}});
  }

  asio::awaitable<void> send() {
    std::vector<OutgoingItem> items;
    for (const auto& item : options_.items) {
      switch (item.kind) {
        case ClientOptions::Item::Kind::file:
          try {
            items.push_back(OutgoingItem::makeFile(item.value));
          } catch (const std::filesystem::filesystem_error& error) {
            throw LocalFailure{"Couldn't send " + item.value + ": " + error.code().message()};
          }
          break;
        case ClientOptions::Item::Kind::text: items.push_back(OutgoingItem::makeText(item.value)); break;
        case ClientOptions::Item::Kind::url: items.push_back(OutgoingItem::makeURL(item.value)); break;
      }
    }
    const VeltoClient::EventCallback onEvent = [](const SendEvent& event) { print(eventLine(event)); };
    auto sending = client_.send(std::move(items), options_.to, options_.deviceID, peerToken(), onEvent);
    co_await std::move(sending);
    print(Line{{"sent", true}});
  }

  asio::awaitable<void> unpair() {
    const auto token = requiredToken();
    auto unpairing = client_.unpair(options_.to, options_.deviceID, token);
    co_await std::move(unpairing);
    knownDevices_->remove(peerID_);
    print(Line{{"unpaired", true}});
  }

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
    print(item ? Line(toJSON(*item)) : Line{{"none", true}});
  }

  asio::awaitable<void> clipFetch() {
    const auto token = requiredToken();
    auto fetching = client_.fetchClipboardRep(options_.itemID, options_.rep, options_.size, options_.to,
                                              options_.deviceID, token, representationTimeout);
    const auto path = co_await std::move(fetching);
    print(Line{{"path", path.string()}, {"size", options_.size}});
  }

  std::optional<std::string> peerToken() const {
    const auto device = knownDevices_->device(peerID_);
    if (!device || device->peerToken.empty()) return std::nullopt;
    return device->peerToken;
  }
  std::string requiredToken() const {
    auto token = peerToken();
    if (!token) throw LocalFailure{"Not paired with this device"};
    return *token;
  }

  const ClientOptions& options_;
  const DeviceIdentity identity_;
  const std::shared_ptr<KnownDevicesStore> knownDevices_;
  const ReceiveSettings settings_;
  const std::string peerID_;
  VeltoClient client_;
};

}  // namespace

int runClientCommand(const ClientOptions& options, const std::string& defaultName) {
  auto secrets = std::make_shared<KeychainStore>();
  const auto identity = [&]() -> std::optional<DeviceIdentity> {
    try {
      return DeviceIdentity::loadOrCreate(*secrets);
    } catch (const std::exception& error) {
      printError(std::string("Couldn't read this device's identity: ") + error.what());
      return std::nullopt;
    }
  }();
  if (!identity) return 1;
  auto knownDevices = KnownDevicesStore::shared(secrets);
  const auto settings = SettingsStore(UserDefaults::appGroup(), defaultName).settings();

  // The context first, so that it goes last.
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(context.get_executor(), clock, pool);
  ClientSession session(options, runtime, *identity, knownDevices, settings);

  int status = 1;
  Task task = runtime.spawn([&session, &status]() -> asio::awaitable<void> {
    try {
      auto running = session.run();
      co_await std::move(running);
      status = 0;
    } catch (const LocalFailure& failure) {
      printError(failure.text);
    } catch (...) {
      printError(VeltoClientError::from(std::current_exception()).description());
    }
  });
  // A stop signal cancels the request in flight, which then ends as cancelled.
  asio::signal_set stopSignals(context, SIGINT, SIGTERM);
  stopSignals.async_wait([task](const std::error_code& error, int) {
    if (!error) task.cancel();
  });
  task.onFinished([&stopSignals](std::exception_ptr) { stopSignals.cancel(); });
  context.run();
  return status;
}

}  // namespace velto::peer
