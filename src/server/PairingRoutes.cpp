#include "server/ErrorCode.hpp"
#include "server/RequestBodies.hpp"
#include "server/VeltoServer.hpp"

// Pairing is not served yet: every pairing route answers "not_found".

namespace velto {

asio::awaitable<RouteOutcome> VeltoServer::handlePairStart(RequestContext&, Inbound& inbound) {
  const bool drained = co_await drain(inbound, Velto::maxJSONBody);
  co_return RouteOutcome::error(ErrorCode::notFound, drained);
}

asio::awaitable<RouteOutcome> VeltoServer::handlePairConfirm(RequestContext&, Inbound& inbound) {
  const bool drained = co_await drain(inbound, Velto::maxJSONBody);
  co_return RouteOutcome::error(ErrorCode::notFound, drained);
}

RouteOutcome VeltoServer::handleUnpair(const RequestContext&) { return RouteOutcome::error(ErrorCode::notFound, true); }

}  // namespace velto
