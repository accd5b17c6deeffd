/*
 * Leads each request from its method and path segments to a handler, after noting on the
 * connection which paired device it belongs to. Routes whose handlers take no body have it drained
 * first; those handed `inbound` get it undrained. What matches no route is drained and answered
 * with an error, and the connection stays open only if the body came to its end.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "https/RequestBodies.hpp"
#include "kit/Velto.hpp"
#include "server/ErrorCode.hpp"
#include "server/PeerHeaders.hpp"
#include "server/ReceiverResponses.hpp"
#include "server/VeltoServer.hpp"

namespace velto {
namespace {

// Bodies that no handler reads are thrown away up to this size.
constexpr std::int64_t drainLimit = 65'536;

// The second segments under "v1" that name routes: another method or shape there is 405.
constexpr std::array<std::string_view, 4> methodBoundNames{"info", "unpair", "transfers", "clipboard"};

// Empty segments vanish: "/v1//info/" gives "v1" and "info", just as "/v1/info" does.
std::vector<std::string> segmentsOf(std::string_view path) {
  std::vector<std::string> segments;
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (slash != 0) segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// The body did not end within the limit, so its rest may still be arriving where the next request
// should start; the connection is therefore not kept.
RouteOutcome failedDrain() { return ReceiverResponses::errorOutcome(ErrorCode::badRequest, false); }

}  // namespace

asio::awaitable<RouteOutcome> VeltoServer::route(RequestContext& context, Inbound& inbound) {
  // A paired device's connection counts against that device's share of the connections.
  const auto claim = peerClaim(context);
  // A token that does not authenticate leaves the connection unmarked, and the request goes on to
  // its route all the same.
  if (context.channel && claim.token)
    if (const auto device = knownDevices_->authenticate(claim.id, claim.token))
      context.channel->markAuthenticated(device->id);
  const auto segments = segmentsOf(context.path());
  const auto& method = context.head.method;
  const auto size = segments.size();

  if (method == "POST" && size == 3 && segments[0] == "v2" && segments[1] == "pair") {
    if (segments[2] == "start") co_return co_await handlePairStart(context, inbound);
    if (segments[2] == "confirm") co_return co_await handlePairConfirm(context, inbound);
  }
  // An unknown step under "v2/pair" ends here too. Past this check there are at least two
  // segments, which the read of `segments[1]` below relies on.
  if (size < 2 || segments[0] != "v1") {
    const bool drained = co_await drain(inbound, drainLimit);
    co_return ReceiverResponses::errorOutcome(ErrorCode::notFound, drained);
  }
  const auto& area = segments[1];
  if (method == "GET" && size == 2 && area == "info") {
    if (!co_await drain(inbound, drainLimit)) co_return failedDrain();
    co_return info();
  }
  if (method == "GET" && size == 3 && area == "clipboard" && segments[2] == "current") {
    if (!co_await drain(inbound, drainLimit)) co_return failedDrain();
    co_return co_await handleClipboardCurrent(claim);
  }
  if (method == "GET" && size == 4 && area == "clipboard") {
    if (!co_await drain(inbound, drainLimit)) co_return failedDrain();
    co_return co_await handleClipboardRep(claim, segments[2], segments[3]);
  }
  if (method == "PUT" && size == 5 && area == "transfers" && segments[3] == "files")
    co_return co_await handleUpload(context, segments[2], segments[4], inbound);
  if (method == "POST" && size == 2) {
    if (area == "unpair") {
      if (!co_await drain(inbound, drainLimit)) co_return failedDrain();
      co_return handleUnpair(claim);
    }
    if (area == "transfers") co_return co_await handleOffer(context, claim, inbound);
    if (area == "clipboard") co_return co_await handleClipboardPush(context, claim, inbound);
  }
  if (method == "DELETE" && size == 3 && area == "transfers") {
    if (!co_await drain(inbound, drainLimit)) co_return failedDrain();
    co_return co_await handleCancel(segments[2]);
  }

  // "POST /v1/info" comes this far and is answered as a wrong method, since "info" is a bound
  // name; "GET /v1/other" is not found.
  const bool drained = co_await drain(inbound, drainLimit);
  const bool bound = std::find(methodBoundNames.begin(), methodBoundNames.end(), area) != methodBoundNames.end();
  co_return ReceiverResponses::errorOutcome(bound ? ErrorCode::methodNotAllowed : ErrorCode::notFound, drained);
}

RouteOutcome VeltoServer::info() const {
  const auto current = settings();
  // Encoded once for each name and switch: peers ask often, the settings seldom change.
  std::lock_guard guard(infoLock_);
  // Only the name and the switch are compared, so they alone bring a new encoding. The lock is
  // held until the response has been copied into the outcome, so that no other request replaces it
  // during the copy.
  if (!info_ || info_->name != current.name || info_->receiving != current.receiving) {
    const InfoResponse body{Velto::protocolVersion, identity_.id, current.name,
                            std::string(rawValue(DevicePlatforms::announced)), current.receiving};
    info_ = InfoAnswer{current.name, current.receiving, ReceiverResponses::json(200, body)};
  }
  return RouteOutcome{info_->response, true, {}};
}

}  // namespace velto
