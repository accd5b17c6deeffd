#pragma once

#include <cstdint>
#include <string>

namespace velto::peer {

// Values of command-line options; each throws std::invalid_argument with a message for the user.
double seconds(const std::string& option, const std::string& value);
int portNumber(const std::string& value);
std::int64_t number(const std::string& option, const std::string& value, std::int64_t lowest, std::int64_t highest);

// Says what was wrong with the command line in one line, with a pointer to --help; the exit
// status of such a mistake.
int commandLineMistake(const std::string& message);

// The opening of --help: every command in a line, before each command's own usage.
const char* commandsUsage();

}  // namespace velto::peer
