#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/ReceivePolicy.hpp"
#include "server/ServerOptions.hpp"

namespace velto::peer {

// The command line of `velto-peer serve`.
struct ServeOptions {
  enum class Offers { accept, decline, acceptAndAdd, wait };
  enum class Pairings { accept, acceptAsk, refuse, wait };

  std::string host = "::";
  int port = 48217;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> downloads;
  Offers offers = Offers::accept;
  Pairings pairings = Pairings::accept;
  ServerOptions server;
  std::optional<unsigned> eventLoops;
  bool notReceiving = false;
  std::optional<KnownPolicy> knownPolicy;
  std::optional<UnknownPolicy> unknownPolicy;
  bool clipboardSync = false;
  bool clipboard = false;
  std::optional<std::filesystem::path> clipboardFile;
  bool advertise = false;

  // The options after "serve"; throws std::invalid_argument with a message for the user.
  static ServeOptions parse(const std::vector<std::string>& arguments);
  static const char* usage();
};

}  // namespace velto::peer
