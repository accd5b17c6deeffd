#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/HostPort.hpp"

namespace velto::peer {

// The command lines of velto-peer's client commands: pair, send, unpair and clip.
struct ClientOptions {
  enum class Command { pair, send, unpair, clipPush, clipCurrent, clipFetch };
  // One item of a send, in command-line order.
  struct Item {
    enum class Kind { file, text, url };
    Kind kind = Kind::text;
    std::string value;
  };

  Command command = Command::pair;
  HostPort to;
  std::string deviceID;  // as given: 64 hexadecimal digits in any case
  // pair and send with --device: the address comes from the known devices and discovery.
  bool byDevice = false;
  std::vector<Item> items;
  std::string text;
  std::string itemID;
  std::string rep;
  std::int64_t size = 0;

  static bool isClientCommand(const std::string& name);
  // The arguments from the command's name on; throws std::invalid_argument with a message for
  // the user.
  static ClientOptions parse(const std::vector<std::string>& arguments);
  // "HOST:PORT" with an IPv4 literal or a bracketed IPv6 literal (with a zone when needed).
  static HostPort parseAddress(const std::string& text);
  static const char* usage();
};

}  // namespace velto::peer
