/*
 * Builds the receiver's answers: text becomes a JSON response, an error code becomes a body under
 * the status looked up for it, and that answer can be wrapped as a route's outcome.
 */
#include "server/ReceiverResponses.hpp"

#include "platform/Bytes.hpp"
#include "server/ErrorCode.hpp"

namespace velto {

HTTPResponse ReceiverResponses::jsonText(int status, std::string_view text) {
  HTTPResponse response;
  response.status = status;
  response.body = bytesOf(text);
  response.contentType = "application/json";
  return response;
}

HTTPResponse ReceiverResponses::error(std::string_view code) {
  return json(ErrorCode::status(code), ErrorResponse{std::string(code)});
}

RouteOutcome ReceiverResponses::errorOutcome(std::string_view code, bool keepAlive) {
  return RouteOutcome{error(code), keepAlive, {}};
}

}  // namespace velto
