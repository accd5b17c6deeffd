#pragma once

#include <string>

#include "ClientOptions.hpp"

namespace velto::peer {

// Runs one client command to its end and returns the exit status (0 done, 1 failed), writing
// its JSON lines to standard output. `defaultName` is the device name when no receive
// settings are stored.
int runClientCommand(const ClientOptions& options, const std::string& defaultName);

}  // namespace velto::peer
