/*
 * Reads the arguments after the serve command into an options struct that starts from its member
 * defaults, going through them once from left to right. An option that takes a value pulls the
 * next argument through a shared lambda, which moves the loop index; named modes are looked up in
 * small tables by one template. Mistakes leave as std::invalid_argument, which main turns into the
 * command-line error. The result is plain data: serve applies it later, some of it to the stored
 * settings and the rest to that run alone.
 */
#include "ServeOptions.hpp"

#include <stdexcept>

#include "CommandLine.hpp"

namespace velto::peer {
namespace {

// Looks for an exact, case-sensitive match in table order and collects the names it passes, so
// that the error can list them all. With the --offers table, the value maybe gives: --offers takes
// accept|decline|accept-add|wait, not "maybe". N is deduced from the array, so a table can grow
// without a count to update.
template <class Choice, std::size_t N>
Choice choose(const std::string& option, const std::string& value, const std::pair<const char*, Choice> (&choices)[N]) {
  std::string names;
  for (const auto& [name, choice] : choices) {
    if (value == name) return choice;
    names += names.empty() ? name : std::string("|") + name;
  }
  throw std::invalid_argument(option + " takes " + names + ", not \"" + value + "\"");
}

}  // namespace

ServeOptions ServeOptions::parse(const std::vector<std::string>& arguments) {
  ServeOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& option = arguments[i];
    // Hands out the argument after the option and moves i onto it, so the loop's own ++i then
    // steps past it: for --port 0 at index 0, value returns index 1 and the next round starts at
    // 2. Each call takes one more argument, so a branch must call it once. What follows is taken
    // as it is, even with leading dashes: --name --port sets the name to --port.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
      return arguments[++i];
    };
    using std::chrono::duration;
    if (option == "--host") {
      options.host = value();
    } else if (option == "--port") {
      options.port = portNumber(value());
    } else if (option == "--name") {
      options.name = value();
    } else if (option == "--downloads") {
      options.downloads = std::filesystem::path(value());
    } else if (option == "--offers") {
      // The strings are the command-line spelling and need not equal the enumerator names; their
      // order here is the order in the error message.
      static constexpr std::pair<const char*, Offers> choices[] = {
          {"accept", Offers::accept}, {"decline", Offers::decline}, {"accept-add", Offers::acceptAndAdd}, {"wait", Offers::wait}};
      options.offers = choose(option, value(), choices);
    } else if (option == "--pairings") {
      static constexpr std::pair<const char*, Pairings> choices[] = {{"accept", Pairings::accept},
                                                                     {"accept-ask", Pairings::acceptAsk},
                                                                     {"refuse", Pairings::refuse},
                                                                     {"wait", Pairings::wait}};
      options.pairings = choose(option, value(), choices);
    } else if (option == "--decision-timeout") {
      // duration<double> counts seconds, so the parsed number needs no scaling: 120 is two
      // minutes. The timings go straight into the ServerOptions that serve hands to the model.
      options.server.decisionTimeout = duration<double>(seconds(option, value()));
    } else if (option == "--transfer-expiry") {
      options.server.transferExpiry = duration<double>(seconds(option, value()));
    } else if (option == "--sweep-interval") {
      options.server.sweepInterval = duration<double>(seconds(option, value()));
    } else if (option == "--event-loops") {
      // 1 and 64 are the limits that the usage text states. Without this option eventLoops stays
      // empty and serve leaves the model's thread count at its default.
      options.eventLoops = static_cast<unsigned>(number(option, value(), 1, 64));
    } else if (option == "--pairing-ttl") {
      options.server.pairingLifetime = duration<double>(seconds(option, value()));
    } else if (option == "--not-receiving") {
      // Works one way: leaving the flag out keeps the stored value, and no option here turns
      // receiving back on after an earlier run stored it off.
      options.notReceiving = true;
    } else if (option == "--known-policy") {
      // Stays empty without the option, which applySettingsFlags reads as keeping the stored
      // policy; a default filled in here would overwrite that policy at each start.
      static constexpr std::pair<const char*, KnownPolicy> choices[] = {{"auto", KnownPolicy::autoAccept},
                                                                        {"ask", KnownPolicy::ask}};
      options.knownPolicy = choose(option, value(), choices);
    } else if (option == "--unknown-policy") {
      static constexpr std::pair<const char*, UnknownPolicy> choices[] = {{"ask", UnknownPolicy::ask},
                                                                          {"onlyMine", UnknownPolicy::onlyMine}};
      options.unknownPolicy = choose(option, value(), choices);
    } else if (option == "--clipboard-sync") {
      options.clipboardSync = true;
    } else if (option == "--clipboard") {
      options.clipboard = true;
    } else if (option == "--clipboard-file") {
      options.clipboardFile = std::filesystem::path(value());
      // serve attaches the clipboard to the model when this flag is set, so without it the file
      // would be offered to a clipboard that the model has no hooks into. The path is not opened
      // here: an exception while offering it ends serve with status 1.
      options.clipboard = true;
    } else if (option == "--advertise") {
      options.advertise = true;
    } else {
      // Stray words land here too, as there are no positional arguments. --help and -h do not:
      // main answers them before it calls parse.
      throw std::invalid_argument("unknown option \"" + option + "\"");
    }
  }
  return options;
}

// A raw string literal, so line breaks and columns print as laid out here, and the text must not
// contain a closing parenthesis followed directly by a double quote. The host and port defaults it
// names repeat the initialisers in ServeOptions and have to change with them.
const char* ServeOptions::usage() {
  return R"(Usage: velto-peer serve [options]
       velto-peer --help | --version

Runs Velto's receiver without a user interface, for tests and benchmarks: it answers the
peer API over HTTPS, decides prompts as its options say and reports on standard output.

Options:
  --host H                 host to listen on (default "::", which also takes IPv4; then
                           "0.0.0.0" when "::" cannot be bound)
  --port N                 preferred port (default 48217); when it is taken, or N is 0,
                           the system picks one
  --name NAME              device name, written into the stored receive settings
  --downloads DIR          where received files go (default: the user's Downloads folder,
                           looked up afresh for each file)
  --offers MODE            answer to offers that the receive settings leave to the user:
                           accept (default), decline, accept-add (accept and ask to pair
                           with an unpaired sender), wait (never answer: the offer times
                           out or the sender goes away)
  --pairings MODE          answer to pairing prompts: accept (default; offers from the new
                           device are then taken without asking), accept-ask (accept; its
                           offers are asked about), refuse, wait (never answer)
  --decision-timeout S     seconds a request waits for a decision (default 120)
  --transfer-expiry S      seconds after which an idle transfer ends (default 600)
  --sweep-interval S       seconds between looks for idle transfers (default 15)
  --pairing-ttl S          seconds a started pairing stays confirmable (default 120)
  --event-loops N          threads that run connections, 1 to 64 (default: one per core,
                           2 to 16)
  --not-receiving          turn receiving off in the stored receive settings
  --known-policy P         policy for paired devices, auto or ask, into the stored settings
  --unknown-policy P       policy for other devices, ask or onlyMine, into the stored settings
  --clipboard-sync         turn clipboard sync on in the stored settings
  --clipboard              serve the clipboard routes from an in-memory clipboard: it shares
                           with a paired device while clipboard sync is on and the device may
                           share, takes pushes through a clipboard ledger and offers the last
                           item it took; it serves nothing on demand
  --clipboard-file PATH    --clipboard, with an item of this device's own as the current item
                           at start: PATH as a file representation (rep id "file") served on
                           demand (the item announces the size that the file has at start)
  --advertise              also announce the receiver on the local network through the Avahi
                           daemon while receiving is on, as the application does (off by
                           default: nothing leaves the machine's own network namespace)
  -h, --help               show this text
      --version            show the program's version (before any command)

Settings flags change the stored receive settings before the receiver starts; settings that
no flag names keep their stored values. The identity, the known devices and the settings are
where the application keeps them (the XDG folders under HOME), so HOME and XDG_* select them.

Standard output carries one JSON object per line, each flushed at once:
  {"ready":true,"port":P,"id":"<device id>"}         once the receiver listens
  {"event":"<name>",...}                             each receiver event: transferAccepted,
                                                     textReceived, urlReceived, fileProgress,
                                                     fileSaved, transferFinished, transferEnded,
                                                     addDeviceRequested, paired, unpaired,
                                                     activeTransfersChanged, with their fields
                                                     (transferID, itemID, text, url, received,
                                                     total, reason, count, deviceID, sender or
                                                     from {id, name, displayName, known,
                                                     platform}, items, item, saved, device)
  {"prompt":"pairing","code":"NNNN",...}             a pairing prompt (id, peerID, name,
                                                     platformName, replacesKnownDevice)
  {"prompt":"offer",...}                             an offer prompt (id, sender, items,
                                                     totalSize)

A reader that falls behind delays only the lines, never the receiver. Partial uploads go to a
folder of this run's own under $XDG_CACHE_HOME/velto/VeltoIncoming/.

SIGTERM or SIGINT stops the receiver (the transfers it still holds end with "stopped" first);
the program then exits with status 0. When the receiver
cannot start, the reason goes to standard error and the status is 1; so it is when the stored
identity cannot be read (a locked keyring, or one that cannot be reached), and then nothing is
written. A mistake on the command line is told in one line on standard error, status 2.
)";
}

}  // namespace velto::peer
