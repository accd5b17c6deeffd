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
  if (used != value.size() || !std::isfinite(number) || number <= 0)
    throw std::invalid_argument(option + " takes a positive number of seconds, not \"" + value + "\"");
  return number;
}

std::int64_t number(const std::string& option, const std::string& value, std::int64_t lowest, std::int64_t highest) {
  std::size_t used = 0;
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
  std::cerr << "velto-peer: " << message << " (see velto-peer --help)\n";
  return 2;
}

}  // namespace velto::peer
