#pragma once

#include <string>
#include <vector>

namespace velto::peer {

// `velto-peer advertise` and `velto-peer browse`: DNS-SD through the system's Avahi daemon.
bool isDiscoveryCommand(const std::string& command);
// The whole command line after the program's name, starting with the command; the exit status.
int runDiscoveryCommand(const std::vector<std::string>& arguments);
const char* discoveryUsage();

}  // namespace velto::peer
