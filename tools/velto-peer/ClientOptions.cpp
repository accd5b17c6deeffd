/*
 * Turns the arguments of a client command into one checked ClientOptions value, or stops at the
 * first mistake with an exception. parse settles the command first, because the command decides
 * which options are legal, then walks the options, and last looks for what is missing or
 * contradictory. Addresses are accepted as literals only, so no host name is looked up on the way.
 * The usage text describes the same command lines and has to change together with parse.
 */
#include "ClientOptions.hpp"

#include <arpa/inet.h>

#include <stdexcept>

#include "CommandLine.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"

namespace velto::peer {
namespace {

bool isIPv4(const std::string& text) {
  in_addr address{};
  // inet_pton wants all four decimal parts, so host names and short forms such as "127.1" are
  // refused.
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIPv6(const std::string& text) {
  // inet_pton knows no zones, so the text from '%' on is cut off before the check. Without a '%'
  // find gives npos and the whole text is kept.
  const auto address = text.substr(0, text.find('%'));
  in6_addr parsed{};
  // The size test refuses an empty zone: "fe80::1%" has 8 characters and its address 7, and 7 + 1
  // equals 8. With "fe80::1%eth0" the text has 12, and without a zone both sizes are equal, so
  // these pass. Whether the named interface exists is not checked.
  return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1 && address.size() + 1 != text.size();
}

}  // namespace

// parse takes any name other than pair, send and unpair for clip, so a name has to pass this test
// before it gets there. A new command needs a change in both.
bool ClientOptions::isClientCommand(const std::string& name) {
  return name == "pair" || name == "send" || name == "unpair" || name == "clip";
}

HostPort ClientOptions::parseAddress(const std::string& text) {
  // The last colon is the one before the port: "[::1]:48217" splits at index 5 into "[::1]" and
  // "48217".
  const auto colon = text.rfind(':');
  const auto wrong = [&text] {
    return std::invalid_argument("--to takes HOST:PORT with an IPv4 address or a bracketed IPv6 address, not \"" +
                                 text + "\"");
  };
  if (colon == std::string::npos) throw wrong();
  std::string host = text.substr(0, colon);
  // An IPv6 address counts only in brackets. "::1:48217" leaves "::1" as the host, which fails the
  // IPv4 check, and "[::1]" without a port splits into "[:" and "1]" and fails there too.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!isIPv6(host)) throw wrong();
  } else if (!isIPv4(host)) {
    throw wrong();
  }
  // The host is stored without its brackets but with its zone. Port 0 and an empty port are
  // refused by number, whose message then speaks of "--to's port".
  return HostPort{host, number("--to's port", text.substr(colon + 1), 1, 65535)};
}

ClientOptions ClientOptions::parse(const std::vector<std::string>& arguments) {
  ClientOptions options;
  std::size_t next = 1;
  // An empty list makes at() throw std::out_of_range, not the std::invalid_argument of the other
  // mistakes, so the caller has to pass at least the command's name.
  const auto& name = arguments.at(0);
  if (name == "pair") {
    options.command = Command::pair;
  } else if (name == "send") {
    options.command = Command::send;
  } else if (name == "unpair") {
    options.command = Command::unpair;
  } else {
    if (arguments.size() < 2) throw std::invalid_argument("clip needs push, current or fetch");
    const auto& which = arguments[1];
    if (which == "push") options.command = Command::clipPush;
    else if (which == "current") options.command = Command::clipCurrent;
    else if (which == "fetch") options.command = Command::clipFetch;
    else throw std::invalid_argument("clip takes push, current or fetch, not \"" + which + "\"");
    next = 2;
  }

  // These record that an option was given, which the stored values cannot tell: `--size 0` and
  // `--text ""` are valid and equal the defaults.
  bool haveTo = false, haveID = false, haveText = false, haveItem = false, haveRep = false, haveSize = false;
  // Asked only after --to, --id and --device have been dealt with. Pair, unpair and clip current
  // have no further options and end in the default case.
  const auto allowed = [&options](const std::string& option) {
    switch (options.command) {
      case Command::send: return option == "--file" || option == "--text" || option == "--url";
      case Command::clipPush: return option == "--text";
      case Command::clipFetch: return option == "--item" || option == "--rep" || option == "--size";
      default: return false;
    }
  };
  const bool byDeviceAllowed = options.command == Command::pair || options.command == Command::send;
  for (std::size_t i = next; i < arguments.size(); ++i) {
    const auto& option = arguments[i];
    // Reading a value moves i past it, so a branch must call this just once. `option` stays bound
    // to the option itself, which keeps the messages right. The next argument is taken as it is,
    // even when it starts with "--".
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--to") {
      options.to = parseAddress(value());
      haveTo = true;
    } else if (option == "--id" || (option == "--device" && byDeviceAllowed)) {
      options.deviceID = value();
      // The lowercase copy serves the check alone; deviceID keeps the case the user typed.
      if (!VeltoCrypto::isDeviceID(Ascii::lowercase(options.deviceID)))
        throw std::invalid_argument(option + " takes a device id of 64 hexadecimal digits, not \"" + options.deviceID +
                                    "\"");
      if (option == "--id") haveID = true;
      else options.byDevice = true;
    } else if (!allowed(option)) {
      throw std::invalid_argument("unknown option \"" + option + "\" for " + name);
    } else if (option == "--file") {
      options.items.push_back({Item::Kind::file, value()});
    } else if (option == "--url") {
      options.items.push_back({Item::Kind::url, value()});
    } else if (option == "--text" && options.command == Command::send) {
      options.items.push_back({Item::Kind::text, value()});
    } else if (option == "--text") {
      options.text = value();
      haveText = true;
    } else if (option == "--item") {
      options.itemID = value();
      haveItem = true;
    } else if (option == "--rep") {
      options.rep = value();
      haveRep = true;
    } else if (option == "--size") {
      options.size = number(option, value(), 0, INT64_MAX);
      haveSize = true;
    }
  }
  // Checked after the loop, so the order of the options does not matter.
  if (options.byDevice && (haveTo || haveID)) throw std::invalid_argument("--device takes the place of --to and --id");
  if (!haveTo && !options.byDevice) throw std::invalid_argument(name + " needs --to HOST:PORT");
  // An id that came in by --id or --device has already passed the digit check, so an empty one
  // means that neither was given.
  if (options.deviceID.empty()) throw std::invalid_argument(name + " needs --id DEVICE_ID");
  if (options.command == Command::send && options.items.empty())
    throw std::invalid_argument("send needs at least one --file, --text or --url");
  if (options.command == Command::clipPush && !haveText) throw std::invalid_argument("clip push needs --text");
  if (options.command == Command::clipFetch && !(haveItem && haveRep && haveSize))
    throw std::invalid_argument("clip fetch needs --item, --rep and --size");
  return options;
}

const char* ClientOptions::usage() {
  return R"(
Client commands: Velto's requests to a receiver, as this device (the identity, the device name
of the receive settings and the known devices in the same XDG folders as for serve):

  velto-peer pair --to HOST:PORT --id DEVICE_ID
  velto-peer pair --device DEVICE_ID
  velto-peer send --to HOST:PORT --id DEVICE_ID [--file PATH]... [--text T]... [--url U]...
  velto-peer send --device DEVICE_ID [--file PATH]... [--text T]... [--url U]...
  velto-peer unpair --to HOST:PORT --id DEVICE_ID
  velto-peer clip push --to HOST:PORT --id DEVICE_ID --text T
  velto-peer clip current --to HOST:PORT --id DEVICE_ID
  velto-peer clip fetch --to HOST:PORT --id DEVICE_ID --item I --rep R --size N

  --to HOST:PORT           the receiver's address: an IPv4 address, or an IPv6 address in
                           brackets ([::1]:48217, [fe80::1%eth0]:48217)
  --id DEVICE_ID           the receiver's device id (64 hexadecimal digits, any case): the
                           request goes out only when its certificate hashes to it
  --device DEVICE_ID       for pair and send, in place of --to and --id: the receiver's
                           address is the one discovery finds within 3 s (Avahi), else the
                           last address stored for that known device (a pairing records
                           the address it used); the pairing and the send run as the
                           application runs them, with the same output

  pair      pairs with the receiver and accepts on this side at once, as if the user confirmed
            the code: prints {"code":"NNNN"} as soon as the code is known, then
            {"paired":true,"id":...,"name":...,"platform":...}, and stores the receiver as a
            known device with both tokens and the address used
  send      offers the items in the order given as one transfer (with the stored token when the
            receiver is a known device) and uploads the files: one line per send event,
            {"event":"waitingForAcceptance"}, {"event":"accepted","transferID":...},
            {"event":"progress","sent":N,"total":N}, {"event":"finished"}, then {"sent":true}
  unpair    tells a known receiver to forget this device and forgets it here: {"unpaired":true}
  clip push     pushes a text clipboard item to a known receiver: {"pushed":true,"item":...}
  clip current  prints the receiver's current clipboard item as JSON, or {"none":true}
  clip fetch    downloads a representation of exactly N bytes into a new file of this user's
                own (under $XDG_CACHE_HOME/velto): {"path":...,"size":N}

Each prints one JSON object per line. A failure ends with {"error":"<text for the user>"} as the
last line and exit status 1; SIGINT or SIGTERM cancels the request in flight (an upload's
transfer is cancelled at the receiver) and ends with {"error":"Cancelled"}. Success exits 0;
mistakes on the command line exit 2.
)";
}

}  // namespace velto::peer
