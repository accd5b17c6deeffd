#include "server/ErrorCode.hpp"
#include "server/VeltoServer.hpp"

// No transfer is ever accepted yet, so every upload and cancellation names an unknown transfer.

namespace velto {

asio::awaitable<RouteOutcome> VeltoServer::handleUpload(RequestContext&, const std::string&, const std::string&,
                                                        Inbound&) {
  co_return RouteOutcome::error(ErrorCode::notFound, false);
}

RouteOutcome VeltoServer::handleCancel(const std::string&) { return RouteOutcome::error(ErrorCode::notFound, true); }

}  // namespace velto
