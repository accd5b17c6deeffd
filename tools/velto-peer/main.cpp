// velto-peer: Velto's receiver and client without a user interface, for tests and benchmarks.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiscoveryCommands.hpp"
#include "ClientCommands.hpp"
#include "MemoryClipboard.hpp"
#include "PeerDevice.hpp"
#include "PeerOutput.hpp"
#include "ServeOptions.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/Folders.hpp"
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

ReceiverHooks makeHooks(const ServeOptions& options, PeerOutput& output) {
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
    hooks.saveFile = ReceiverHooks::saveInto(*options.downloads);
  else
    hooks.saveFile = ReceiverHooks::saveInto([] { return Folders::downloads(); });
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

  PeerOutput output(std::cout);
  auto secrets = std::make_shared<KeychainStore>();
  const auto identity = loadIdentity(*secrets);
  auto knownDevices = KnownDevicesStore::shared(secrets);
  SettingsStore settingsStore(UserDefaults::appGroup(), hostName());
  applySettingsFlags(options, settingsStore);
  const auto settings = [&settingsStore] { return settingsStore.settings(); };

  MemoryClipboard clipboard(settings);
  auto hooks = makeHooks(options, output);
  if (options.clipboard) hooks.clipboard = clipboard.hooks();

  EventLoopGroup loop;
  std::shared_ptr<VeltoServer> server;
  try {
    if (options.clipboardFile) clipboard.offer(*options.clipboardFile, identity.id);
    server = VeltoServer::create(loop, identity, knownDevices, settings, std::move(hooks),
                                 VeltoServer::defaultIncomingDirectory(), options.server);
    const auto port = server->start(options.port, options.host);
    output.ready(port, identity.id);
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
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    std::cout << velto::peer::ServeOptions::usage() << velto::peer::ClientOptions::usage() << "\n"
              << velto::peer::discoveryUsage();
    return arguments.empty() ? 2 : 0;
  }
  if (velto::peer::isDiscoveryCommand(arguments[0])) return velto::peer::runDiscoveryCommand(arguments);
  const bool client = velto::peer::ClientOptions::isClientCommand(arguments[0]);
  if (!client && arguments[0] != "serve") {
    std::cerr << "velto-peer: unknown command \"" << arguments[0] << "\"\n\n" << velto::peer::ServeOptions::usage();
    return 2;
  }
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  for (const auto& argument : rest) {
    if (argument == "--help" || argument == "-h") {
      std::cout << velto::peer::ServeOptions::usage() << velto::peer::ClientOptions::usage();
      return 0;
    }
  }
  try {
    if (client) return velto::peer::runClientCommand(velto::peer::ClientOptions::parse(arguments), velto::peer::hostName());
    return velto::peer::serve(velto::peer::ServeOptions::parse(rest));
  } catch (const std::invalid_argument& error) {
    std::cerr << "velto-peer: " << error.what() << "\n\n" << velto::peer::ServeOptions::usage();
    return 2;
  }
}
