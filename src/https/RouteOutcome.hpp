#pragma once

#include <functional>

#include <asio/awaitable.hpp>

#include "https/HTTPResponse.hpp"

namespace velto {

// What a handler answers: the response, whether the connection may stay open after it, and an
// action that runs once the response was written (true) or could not be written (false),
// before the connection reads its next request. The connection closes unless the handler says
// that it may stay.
struct RouteOutcome {
  HTTPResponse response;
  bool keepAlive = false;
  std::function<asio::awaitable<void>(bool written)> afterWrite;
};

// A finished answer that a body reader hands back in place of a value.
struct RouteOutcomeError {
  RouteOutcome outcome;
};

}  // namespace velto
