#include "server/ErrorCode.hpp"
#include "server/RequestBodies.hpp"
#include "server/VeltoServer.hpp"

// Offers are not taken yet: the offer route answers "not_found".

namespace velto {

asio::awaitable<RouteOutcome> VeltoServer::handleOffer(RequestContext&, Inbound& inbound) {
  const bool drained = co_await drain(inbound, Velto::maxJSONBody);
  co_return RouteOutcome::error(ErrorCode::notFound, drained);
}

}  // namespace velto
