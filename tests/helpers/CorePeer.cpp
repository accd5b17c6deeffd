// A second device for the core's tests, run as a process of its own: a hub and a receiver on
// loopback in the XDG folders of its environment, as the application has them.
//
//   velto_core_peer --name NAME
//
// It prints JSON lines: {"ready":true,"port":P,"id":ID} once it listens; {"prompt":"pairing",
// "code":C,"peer":ID} for each pairing that waits for its user, who answers at SIGUSR1
// (accept) or SIGUSR2 (decline); {"event":NAME,...} for each receiver event (offers are
// accepted at once); {"known":[{"id","issuedToken","peerToken"},...]} at start and whenever
// the hub's known devices change. SIGTERM ends it.

#include <signal.h>

#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>

#include "core/VeltoCore.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "https/EventLoopGroup.hpp"
#include "kit/Json.hpp"
#include "platform/Folders.hpp"
#include "platform/InstanceFolder.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"
#include "server/VeltoServer.hpp"

namespace {

using namespace velto;
using Line = nlohmann::ordered_json;

// The receiver's thread and the main one both print: one whole line at a time.
void print(const Line& line) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::cout << line.dump() << '\n' << std::flush;
}

Line knownLine(const std::vector<KnownDevice>& devices) {
  Line list = Line::array();
  for (const auto& device : devices)
    list.push_back(Line{{"id", device.id}, {"issuedToken", device.issuedToken}, {"peerToken", device.peerToken}});
  return Line{{"known", list}};
}

Line eventLine(const ReceiverEvent& event) {
  Line line{{"event", std::string(event.caseName())}};
  if (const auto* accepted = std::get_if<ReceiverEvent::TransferAccepted>(&event.value))
    line["known"] = accepted->info.sender.known.has_value();
  if (const auto* text = std::get_if<ReceiverEvent::TextReceived>(&event.value)) line["text"] = text->text;
  if (const auto* unpaired = std::get_if<ReceiverEvent::Unpaired>(&event.value)) line["id"] = unpaired->deviceID;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string name = "Core Peer";
  if (arguments.size() == 2 && arguments[0] == "--name") name = arguments[1];

  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(context.get_executor(), clock, pool);
  InProcessDiscovery discovery(runtime);
  auto stores = VeltoCore::Stores::shared();
  auto settings = stores.settings->settings();
  settings.name = name;
  stores.settings->setSettings(settings);
  VeltoCore core(runtime, discovery, std::move(stores));

  // The answer for the pairing that waits, given at the user's signal.
  std::optional<Reply<PairDecision>> waiting;
  ReceiverHooks hooks;
  hooks.decidePairing = [&context, &waiting](PairPrompt prompt, Reply<PairDecision> reply, std::shared_ptr<const void>) {
    // Kept before the prompt is told, so that the answer's signal finds it.
    reply.onCancel([reply] { reply(PairDecision{false, false}); });
    asio::post(context, [&waiting, reply] { waiting = reply; });
    print(Line{{"prompt", "pairing"}, {"code", prompt.code}, {"peer", prompt.peerID}});
  };
  hooks.decideOffer = [](SharedOfferPrompt, Reply<OfferDecision> reply, std::shared_ptr<const void>) {
    reply(OfferDecision::accept);
  };
  asio::thread_pool saves(1);
  hooks.saveFile = ReceiverHooks::saveInto([] { return Folders::downloads(); }, saves.get_executor());
  hooks.onEvent = [](const ReceiverEvent& event) { print(eventLine(event)); };

  EventLoopGroup loop(1);
  const auto incoming = VeltoServer::claimIncomingFolder();
  const auto store = core.settingsStore();
  auto server = VeltoServer::create(loop, core.identity(), core.knownStore(), [store] { return store->settings(); },
                                    std::move(hooks), incoming.path());
  const auto port = server->start(0, "127.0.0.1");

  print(knownLine(core.knownDevices().get()));
  const auto known = core.knownDevices().subscribe([](const auto& devices) { print(knownLine(devices)); });
  print(Line{{"ready", true}, {"port", port}, {"id", core.identity().id}});

  asio::signal_set signals(context, SIGUSR1, SIGUSR2, SIGTERM);
  std::function<void(const std::error_code&, int)> onSignal = [&](const std::error_code& error, int number) {
    if (error) return;
    if (number == SIGTERM) {
      context.stop();
      return;
    }
    if (waiting) (*waiting)(PairDecision{number == SIGUSR1, true});
    waiting.reset();
    signals.async_wait(onSignal);
  };
  signals.async_wait(onSignal);
  context.run();
  server->stop();
  return 0;
}
