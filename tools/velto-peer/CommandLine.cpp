/*
 * Converts option values strictly and holds the general help and the report of a mistake. The
 * three converters share one pattern: a standard function parses the text and tells how many
 * characters it read, and the value counts only if that was all of them and the result is in
 * range. They throw instead of printing, which leaves it to the caller to pass the message to
 * commandLineMistake.
 */
#include "CommandLine.hpp"

#include <iostream>

#include <cmath>
#include <stdexcept>

namespace velto::peer {

double seconds(const std::string& option, const std::string& value) {
  std::size_t used = 0;
  double number = 0;
  try {
    number = std::stod(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // "5s" uses 1 of 2 characters and is refused. stod also reads "inf" and "nan", which isfinite
  // stops. For an empty value `used` and the size are both 0, and it is the untouched 0 in
  // `number` that refuses it.
  if (used != value.size() || !std::isfinite(number) || number <= 0)
    throw std::invalid_argument(option + " takes a positive number of seconds, not \"" + value + "\"");
  return number;
}

std::int64_t number(const std::string& option, const std::string& value, std::int64_t lowest, std::int64_t highest) {
  std::size_t used = 0;
  // Starts below the range so that an empty value, where `used` equals the size, still fails the
  // range test. `lowest` must be greater than INT64_MIN, or this subtraction overflows.
  long long parsed = lowest - 1;
  try {
    parsed = std::stoll(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != value.size() || parsed < lowest || parsed > highest)
    throw std::invalid_argument(option + " takes a number from " + std::to_string(lowest) + " to " +
                                std::to_string(highest) + ", not \"" + value + "\"");
  return parsed;
}

int portNumber(const std::string& value) {
  std::size_t used = 0;
  // Out of range from the start, for the same reason as in number. 0 itself passes, so a command
  // that needs a real port has to refuse it.
  long number = -1;
  try {
    number = std::stol(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != value.size() || number < 0 || number > 65535)
    throw std::invalid_argument("--port takes a port number from 0 to 65535, not \"" + value + "\"");
  return static_cast<int>(number);
}

int commandLineMistake(const std::string& message) {
  // Goes to standard error, which keeps standard output for the commands' results.
  std::cerr << "velto-peer: " << message << " (see velto-peer --help)\n";
  return 2;
}

const char* commandsUsage() {
  return R"(Usage: velto-peer COMMAND [options]
       velto-peer --help | --version

Velto without a user interface, for tests, benchmarks and machines without a display.

Commands:
  serve          run the receiver: answers other devices over HTTPS, decides what it
                 would have to ask about as its options say (it cannot ask a person)
  pair           pair with a receiver, confirming the code on this side at once
  send           send files, texts and links to a receiver
  unpair         tell a paired receiver to forget this device, and forget it here
  clip push      push a text to a paired receiver's clipboard
  clip current   print a receiver's current clipboard item
  clip fetch     download one part of a receiver's clipboard item
  advertise      announce a receiver on the local network (Avahi)
  browse         list the devices found on the local network (Avahi)

Every command, option and output line follows, serve first.

)";
}

}  // namespace velto::peer
