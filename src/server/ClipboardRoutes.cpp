#include "server/ErrorCode.hpp"
#include "server/RequestBodies.hpp"
#include "server/VeltoServer.hpp"

// The clipboard is not served yet: every clipboard route answers "not_found".

namespace velto {

asio::awaitable<RouteOutcome> VeltoServer::handleClipboardPush(RequestContext&, Inbound& inbound) {
  const bool drained = co_await drain(inbound, Velto::maxClipboardBody);
  co_return RouteOutcome::error(ErrorCode::notFound, drained);
}

asio::awaitable<RouteOutcome> VeltoServer::handleClipboardCurrent(RequestContext&) {
  co_return RouteOutcome::error(ErrorCode::notFound, true);
}

asio::awaitable<RouteOutcome> VeltoServer::handleClipboardRep(RequestContext&, const std::string&, const std::string&) {
  co_return RouteOutcome::error(ErrorCode::notFound, true);
}

}  // namespace velto
