// velto-peer: Velto's receiver and client without a user interface, for tests and benchmarks.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "ClientCommands.hpp"
#include "CommandLine.hpp"
#include "DiscoveryCommands.hpp"
#include "MemoryClipboard.hpp"
#include "PeerDevice.hpp"
#include "PeerOutput.hpp"
#include "ServeOptions.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/Folders.hpp"
#include "platform/InstanceFolder.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/UserDefaults.hpp"
#include "server/EventLoopGroup.hpp"
#include "server/VeltoServer.hpp"

namespace velto::peer {
namespace {

void applySettingsFlags(const ServeOptions& options, SettingsStore& store) {
  auto settings = store.settings();
  if (options.name) settings.name = *options.name;
  if (options.notReceiving) settings.receiving = false;
  if (options.knownPolicy) settings.knownPolicy = *options.knownPolicy;
  if (options.unknownPolicy) settings.unknownPolicy = *options.unknownPolicy;
  if (options.clipboardSync) settings.clipboardSync = true;
  store.setSettings(settings);
}

ReceiverHooks makeHooks(const ServeOptions& options, PeerOutput& output, asio::any_io_executor blockingWork) {
  ReceiverHooks hooks;
  hooks.decideOffer = [&output, mode = options.offers](OfferPrompt prompt, Reply<OfferDecision> reply) {
    output.prompt(prompt);
    switch (mode) {
      case ServeOptions::Offers::accept: reply(OfferDecision::accept); break;
      case ServeOptions::Offers::decline: reply(OfferDecision::decline); break;
      case ServeOptions::Offers::acceptAndAdd: reply(OfferDecision::acceptAndAdd); break;
      case ServeOptions::Offers::wait: reply.onCancel([reply] { reply(OfferDecision::decline); }); break;
    }
  };
  hooks.decidePairing = [&output, mode = options.pairings](PairPrompt prompt, Reply<PairDecision> reply) {
    output.prompt(prompt);
    switch (mode) {
      case ServeOptions::Pairings::accept: reply(PairDecision{true, true}); break;
      case ServeOptions::Pairings::acceptAsk: reply(PairDecision{true, false}); break;
      case ServeOptions::Pairings::refuse: reply(PairDecision{false, false}); break;
      case ServeOptions::Pairings::wait: reply.onCancel([reply] { reply(PairDecision{false, false}); }); break;
    }
  };
  if (options.downloads)
    hooks.saveFile = ReceiverHooks::saveInto(*options.downloads, blockingWork);
  else
    hooks.saveFile = ReceiverHooks::saveInto([] { return Folders::downloads(); }, blockingWork);
  hooks.onEvent = [&output](const ReceiverEvent& event) { output.event(event); };
  return hooks;
}

int serve(const ServeOptions& options) {
  // Every thread started from here on leaves these signals to the wait at the end.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Nothing is written before the identity is known to be readable.
  auto secrets = std::make_shared<KeychainStore>();
  const auto identity = loadIdentity(*secrets);
  if (!identity) return 1;
  auto knownDevices = KnownDevicesStore::shared(secrets);
  SettingsStore settingsStore(UserDefaults::appGroup(), hostName());
  applySettingsFlags(options, settingsStore);
  const auto settings = [&settingsStore] { return settingsStore.settings(); };

  // Declared in this order so that they go in the reverse one: the output closes last, after
  // the receiver's last events; the pool for saves goes before the event loops, so that a
  // save that ends late still finds the loop it answers to.
  PeerOutput output(STDOUT_FILENO);
  EventLoopGroup loop;
  asio::thread_pool blockingWork(2);
  MemoryClipboard clipboard(settings);
  auto hooks = makeHooks(options, output, blockingWork.get_executor());
  if (options.clipboard) hooks.clipboard = clipboard.hooks();

  std::optional<InstanceFolder> incoming;
  std::shared_ptr<VeltoServer> server;
  try {
    if (options.clipboardFile) clipboard.offer(*options.clipboardFile, identity->id);
    incoming.emplace(VeltoServer::claimIncomingFolder());
    server = VeltoServer::create(loop, *identity, knownDevices, settings, std::move(hooks), incoming->path(),
                                 options.server);
    const auto port = server->start(options.port, options.host);
    output.ready(port, identity->id);
  } catch (const std::exception& error) {
    std::cerr << "Couldn't start receiving: " << error.what() << "\n";
    return 1;
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  server->stop();
  return 0;
}

}  // namespace
}  // namespace velto::peer

int main(int argc, char** argv) {
  using velto::peer::ClientOptions;
  using velto::peer::ServeOptions;
  // A reader that goes away costs the peer its output, not its life.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto mistake = velto::peer::commandLineMistake;
  const auto usage = [] { return std::string(ServeOptions::usage()) + ClientOptions::usage() + "\n" + velto::peer::discoveryUsage(); };
  if (arguments.empty()) return mistake("no command given");
  if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    std::cout << usage();
    return 0;
  }
  if (arguments[0] == "--version") {
    std::cout << "velto-peer " << VELTO_VERSION << "\n";
    return 0;
  }
  if (velto::peer::isDiscoveryCommand(arguments[0])) return velto::peer::runDiscoveryCommand(arguments);
  const bool client = ClientOptions::isClientCommand(arguments[0]);
  if (!client && arguments[0] != "serve") return mistake("unknown command \"" + arguments[0] + "\"");
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  for (const auto& argument : rest) {
    if (argument == "--help" || argument == "-h") {
      std::cout << usage();
      return 0;
    }
  }
  try {
    if (client) return velto::peer::runClientCommand(ClientOptions::parse(arguments), velto::peer::hostName());
    return velto::peer::serve(ServeOptions::parse(rest));
  } catch (const std::invalid_argument& error) {
    return mistake(error.what());
  }
}
