/*
 * Announces this device's receiver through Avahi, or lists the devices found nearby, until a
 * signal or a time limit ends it. runDiscoveryCommand parses the options before anything is
 * started, then builds a Program and hangs the discovery objects on its runtime. The work happens
 * in callbacks and coroutines while context.run() blocks, and stopping the context is what lets
 * the command return. The callbacks refer to locals of advertise and browse, so those have to live
 * until run() is back.
 */
#include "DiscoveryCommands.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "CommandLine.hpp"
#include "PeerDevice.hpp"
#include "PeerOutput.hpp"
#include "discovery/AvahiDiscovery.hpp"
#include "discovery/EndpointResolver.hpp"
#include "discovery/VeltoAdvertiser.hpp"
#include "discovery/VeltoBrowser.hpp"
#include "kit/SettingsStore.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/UserDefaults.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/SystemClock.hpp"

namespace velto::peer {
namespace {

using Line = PeerOutput::Line;

struct AdvertiseOptions {
  int port = 0;
  // Optional so that `--name ""`, an empty name on purpose, differs from no --name at all.
  std::optional<std::string> name;
};

struct BrowseOptions {
  double seconds = 5;
};

// Walks the options after the command; `handle` takes each option with a function that gives
// its value.
template <class Handle>
void parseOptions(const std::vector<std::string>& arguments, Handle handle) {
  // Index 0 holds the command's name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const auto& option = arguments[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
      return arguments[++i];
    };
    // `handle` has to return false for an option it does not know without asking for its value;
    // otherwise a missing value would be reported in place of the unknown option.
    if (!handle(option, value)) throw std::invalid_argument("unknown option \"" + option + "\"");
  }
}

AdvertiseOptions parseAdvertise(const std::vector<std::string>& arguments) {
  AdvertiseOptions options;
  parseOptions(arguments, [&](const std::string& option, const auto& value) {
    if (option == "--port") options.port = portNumber(value());
    else if (option == "--name") options.name = value();
    else return false;
    return true;
  });
  // 0 stands for a missing --port and also catches `--port 0`, which portNumber lets through.
  if (options.port == 0) throw std::invalid_argument("advertise needs --port with the receiver's port (1 to 65535)");
  return options;
}

BrowseOptions parseBrowse(const std::vector<std::string>& arguments) {
  BrowseOptions options;
  parseOptions(arguments, [&](const std::string& option, const auto& value) {
    if (option != "--seconds") return false;
    options.seconds = seconds(option, value());
    return true;
  });
  return options;
}

// The main executor of one command and what it runs on, torn down in the right order.
struct Program {
  // Members are destroyed in reverse order, so the context has to stay first: the runtime and the
  // signal set are built on it and must go before it does. The runtime likewise needs the clock
  // and the pool declared ahead of it.
  asio::io_context context;
  SystemClock clock;
  BlockingPool pool;
  Runtime runtime{context.get_executor(), clock, pool};
  asio::signal_set stopSignals{context, SIGTERM, SIGINT};
};

std::optional<DeviceIdentity> identity() {
  auto secrets = std::make_shared<KeychainStore>();
  return loadIdentity(*secrets);
}

int advertise(const AdvertiseOptions& options) {
  const auto device = identity();
  // Without an identity there is no id to announce, so the command ends with status 1 before any
  // discovery starts.
  if (!device) return 1;
  Program program;
  PeerOutput output(STDOUT_FILENO);
  // The stored settings are read only when no --name was given.
  const auto name = options.name ? *options.name : SettingsStore(UserDefaults::appGroup(), hostName()).settings().name;
  AvahiDiscovery discovery(program.runtime);
  VeltoAdvertiser advertiser(discovery);
  // Subscribed before start, so the first registration is not missed. An empty value means that no
  // name is registered at the moment and prints nothing.
  const Subscription registered = advertiser.registeredName.subscribe([&](const std::optional<std::string>& instance) {
    if (instance) output.line(Line{{"advertising", true}, {"name", *instance}, {"port", options.port}, {"id", device->id}});
  });
  // The advertiser is stopped while the context still runs; once context.stop() is called, run()
  // returns and the command ends with status 0.
  program.stopSignals.async_wait([&](const std::error_code&, int) {
    advertiser.stop();
    program.context.stop();
  });
  advertiser.start(name, device->id, DevicePlatforms::announced, options.port);
  program.context.run();
  return 0;
}

// The browser's devices with the addresses found for them so far, printed whenever that changes.
class NearbyReport {
 public:
  NearbyReport(const Runtime& runtime, VeltoBrowser& browser, EndpointResolver& resolver, PeerOutput& output)
      : runtime_(runtime), browser_(browser), resolver_(resolver), output_(output) {
    // Printed before subscribing, so there is a line at the start even when no device is ever
    // found.
    print();
    devices_ = browser_.devices.subscribe([this](const std::vector<NearbyDevice>& devices) { changed(devices); });
  }
  // Needed because the members are destroyed in reverse order: without it the maps would go while
  // the subscription could still call changed.
  ~NearbyReport() { stop(); }

  void stop() {
    // Disconnecting first keeps a new list from starting lookups while the running ones are
    // cancelled. Both finish and the destructor come through here, so a second call has to do no
    // harm.
    devices_.disconnect();
    for (const auto& [endpoint, task] : resolving_) task.cancel();
  }

 private:
  void changed(const std::vector<NearbyDevice>& devices) {
    for (const auto& device : devices)
      if (!addresses_.count(device.endpoint) && !resolving_.count(device.endpoint)) resolve(device.endpoint);
    print();
  }

  void resolve(const ServiceEndpoint& endpoint) {
    // The endpoint is captured by value, since the reference belongs to a device list that can
    // change while the lookup waits.
    resolving_[endpoint] = runtime_.spawn([this, endpoint]() -> asio::awaitable<void> {
      std::optional<HostPort> address;
      try {
        auto resolving = resolver_.resolve(endpoint);
        address = co_await std::move(resolving);
      } catch (const ResolveError& error) {
        std::cerr << "velto-peer: cannot reach \"" << endpoint.name << "\": " << error.what() << "\n";
      }
      // Stored on failure too, then as an empty value, which marks the endpoint as done.
      addresses_[endpoint] = address;
      resolving_.erase(endpoint);
      print();
    });
  }

  void print() {
    Line nearby = Line::array();
    for (const auto& device : browser_.devices.get()) {
      const auto found = addresses_.find(device.endpoint);
      // A lookup still running has no entry and a failed one has an empty entry; both print host
      // and port as null.
      const bool resolved = found != addresses_.end() && found->second;
      nearby.push_back(Line{{"id", device.id},
                            {"name", device.name},
                            {"platform", std::string(rawValue(device.platform))},
                            {"host", resolved ? Line(found->second->host) : Line()},
                            {"port", resolved ? Line(found->second->port) : Line()}});
    }
    Line line{{"nearby", std::move(nearby)}};
    // Prints changes only. When a pending lookup fails, for example, the device's nulls stay
    // nulls, the line equals the last one and nothing is written.
    if (line == last_) return;
    last_ = line;
    output_.line(line);
  }

  Runtime runtime_;
  VeltoBrowser& browser_;
  EndpointResolver& resolver_;
  PeerOutput& output_;
  Subscription devices_;
  std::unordered_map<ServiceEndpoint, std::optional<HostPort>> addresses_;
  std::unordered_map<ServiceEndpoint, Task> resolving_;
  Line last_;
};

int browse(const BrowseOptions& options) {
  const auto device = identity();
  if (!device) return 1;
  Program program;
  PeerOutput output(STDOUT_FILENO);
  AvahiDiscovery discovery(program.runtime);
  VeltoBrowser browser(program.runtime, discovery, device->id);
  EndpointResolver resolver(program.runtime, discovery);
  NearbyReport report(program.runtime, browser, resolver, output);
  // Reached from the signal or from the timer, whichever comes first. The report stops before the
  // browser is released, so changes to the list during the release print nothing.
  const auto finish = [&] {
    report.stop();
    browser.release(std::chrono::milliseconds(0));
    program.context.stop();
  };
  program.stopSignals.async_wait([&](const std::error_code&, int) { finish(); });
  browser.hold();
  const auto runtime = program.runtime;
  const Task timer = runtime.spawn([&, runtime]() -> asio::awaitable<void> {
    // The duration keeps fractions: `--seconds 0.5` waits half a second.
    auto wait = runtime.sleep(std::chrono::duration<double>(options.seconds));
    co_await std::move(wait);
    finish();
  });
  program.context.run();
  return 0;
}

}  // namespace

bool isDiscoveryCommand(const std::string& command) { return command == "advertise" || command == "browse"; }

// Any command other than advertise runs browse, so the name has to pass isDiscoveryCommand first.
// Help is looked for in all arguments before parsing, so it wins over mistakes elsewhere on the
// line.
int runDiscoveryCommand(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::cout << discoveryUsage();
      return 0;
    }
  }
  try {
    if (arguments.at(0) == "advertise") return advertise(parseAdvertise(arguments));
    return browse(parseBrowse(arguments));
  } catch (const std::invalid_argument& error) {
    return commandLineMistake(error.what());
  }
}

const char* discoveryUsage() {
  return R"(Usage: velto-peer advertise --port P [--name NAME]
       velto-peer browse [--seconds S]

DNS-SD through the Avahi daemon on the system bus (DBUS_SYSTEM_BUS_ADDRESS selects the bus).

advertise   Announces this device's receiver, listening on port P, as a "_velto._tcp"
            service until SIGTERM or SIGINT, then withdraws it and exits with status 0.
            NAME is the device name for this run (default: the stored device name; ""
            is an empty name, announced under the instance name "Velto"). Prints
              {"advertising":true,"name":"<instance name>","port":P,"id":"<device id>"}
            each time the service is registered; the instance name carries Avahi's
            " #2" suffix after a name conflict.
browse      Browses for S seconds (default 5), printing at the start and at each change
              {"nearby":[{"id","name","platform","host","port"},...]}
            sorted by name; host and port are null until the device's address is
            resolved. This device itself is never listed. Then exits with status 0.

Both take the identity, and advertise the device name, from where the application keeps
them (the XDG folders under HOME). When no Avahi daemon answers they say so once on
standard error and go on, taking up the work when a daemon answers.
)";
}

}  // namespace velto::peer
