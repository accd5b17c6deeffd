// velto-peer: Velto's receiver and client without a user interface, for tests and benchmarks.

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "ClientCommands.hpp"
#include "CommandLine.hpp"
#include "DiscoveryCommands.hpp"
#include "MemoryClipboard.hpp"
#include "PeerDevice.hpp"
#include "PeerOutput.hpp"
#include "ServeOptions.hpp"
#include "core/ReceiverModel.hpp"
#include "core/VeltoCore.hpp"
#include "discovery/AvahiDiscovery.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/ProcessMemory.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/Loggers.hpp"
#include "runtime/Promise.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"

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

// Answers each question as the command line says, through the model's queues; `wait` leaves
// it queued until the receiver stops waiting.
void answerPrompts(const ServeOptions& options, PeerOutput& output, ReceiverModel& model) {
  model.onOfferPrompt = [&output, &model, mode = options.offers](const OfferPrompt& prompt) {
    output.prompt(prompt);
    switch (mode) {
      case ServeOptions::Offers::accept: model.decide(prompt, OfferDecision::accept); break;
      case ServeOptions::Offers::decline: model.decide(prompt, OfferDecision::decline); break;
      case ServeOptions::Offers::acceptAndAdd: model.decide(prompt, OfferDecision::acceptAndAdd); break;
      case ServeOptions::Offers::wait: break;
    }
  };
  model.onPairPrompt = [&output, &model, mode = options.pairings](const PairPrompt& prompt) {
    output.prompt(prompt);
    switch (mode) {
      case ServeOptions::Pairings::accept: model.decide(IncomingPair{prompt, true}, true); break;
      case ServeOptions::Pairings::acceptAsk: model.decide(IncomingPair{prompt, false}, true); break;
      case ServeOptions::Pairings::refuse: model.decide(IncomingPair{prompt, false}, false); break;
      case ServeOptions::Pairings::wait: break;
    }
  };
}

int serve(const ServeOptions& options) {
  // Nothing is written before the identity is known to be readable.
  auto secrets = std::make_shared<KeychainStore>();
  if (!loadIdentity(*secrets)) return 1;
  auto stores = VeltoCore::Stores::shared(std::move(secrets));
  applySettingsFlags(options, *stores.settings);
  const auto settingsStore = stores.settings;
  const auto settings = [settingsStore] { return settingsStore->settings(); };

  // Declared in this order so that they go in the reverse one: the model (with the receiver)
  // goes first, the output after the receiver's last events, the context last.
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(context.get_executor(), clock, pool);
  PeerOutput output(STDOUT_FILENO);
  // Nothing leaves the process unless asked: tests run many receivers side by side.
  std::unique_ptr<Discovery> discovery;
  if (options.advertise) {
    discovery = std::make_unique<AvahiDiscovery>(runtime);
  } else {
    auto inProcess = std::make_unique<InProcessDiscovery>(runtime);
    inProcess->setReachesNetwork(false);
    discovery = std::move(inProcess);
  }
  VeltoCore core(runtime, *discovery, std::move(stores));
  MemoryClipboard clipboard(settings);
  try {
    if (options.clipboardFile) clipboard.offer(*options.clipboardFile, core.identity().id);
  } catch (const std::exception& error) {
    std::cerr << ReceiverModel::startFailurePrefix << error.what() << "\n";
    return 1;
  }

  ReceiverModel::Options modelOptions;
  modelOptions.port = options.port;
  modelOptions.host = options.host;
  modelOptions.server = options.server;
  if (options.eventLoops) modelOptions.eventLoopThreads = *options.eventLoops;
  ReceiverModel model(core, modelOptions);
  if (options.downloads) model.saveInto(*options.downloads);
  if (options.clipboard) model.clipboardHooks = clipboard.hooks();
  model.onEvent = [&output](const ReceiverEvent& event) { output.event(event); };
  answerPrompts(options, output, model);

  int status = 0;
  Promise<void> stopRequested;
  asio::signal_set stopSignals(context, SIGINT, SIGTERM);
  stopSignals.async_wait([stopRequested](const std::error_code& error, int) {
    if (!error) stopRequested.set();
  });
  Task running = runtime.spawn([&]() -> asio::awaitable<void> {
    auto starting = model.start();
    co_await std::move(starting);
    if (!model.isRunning().get()) {
      // The model has logged why.
      status = 1;
      co_return;
    }
    output.ready(*model.port().get(), core.identity().id);
    auto stopping = stopRequested.wait();
    co_await std::move(stopping);
    // The transfers it still holds end, and their events are told, before the program ends.
    // With no thread to stop it on (the process is out of memory or threads), the model stops
    // it as it goes, without those events.
    try {
      auto stoppingReceiver = model.stopReceiver();
      co_await std::move(stoppingReceiver);
    } catch (const std::exception& error) {
      Loggers::receiver().warn("the receiver stops without its last events: {}", error.what());
    }
  });
  // Work that outlives the receiver (discovery's reconnects, the store's watch) ends with it.
  running.onFinished([&stopSignals, &context](std::exception_ptr) {
    stopSignals.cancel();
    context.stop();
  });
  context.run();
  return status;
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
  const auto usage = [] {
    return std::string(velto::peer::commandsUsage()) + ServeOptions::usage() + ClientOptions::usage() + "\n" +
           velto::peer::discoveryUsage();
  };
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
    const auto options = ServeOptions::parse(rest);
    // What peers send the receiver in bursts of large bodies (clipboard images, long texts)
    // must not stay resident once it has gone.
    velto::ProcessMemory::returnLargeBlocksOnFree();
    return velto::peer::serve(options);
  } catch (const std::invalid_argument& error) {
    return mistake(error.what());
  }
}
