#pragma once

#include <string>
#include <string_view>

#include "https/HTTPResponse.hpp"
#include "https/RouteOutcome.hpp"
#include "kit/WireBodies.hpp"

namespace velto {

// The receiver's answers in its own words: wire bodies as JSON, and its error answers, the
// JSON object {"error": code} with the status that goes with the code (`ErrorCode`).
struct ReceiverResponses {
  template <class Body>
  static HTTPResponse json(int status, const Body& value) {
    return jsonText(status, encodeJSON(value));
  }
  static HTTPResponse jsonText(int status, std::string_view text);
  static HTTPResponse error(std::string_view code);
  // The error answer as a route's whole outcome, with nothing to run after it.
  static RouteOutcome errorOutcome(std::string_view code, bool keepAlive);
};

}  // namespace velto
