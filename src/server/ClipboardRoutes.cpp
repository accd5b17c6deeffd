#include <cstdint>
#include <memory>
#include <system_error>
#include <variant>

#include "https/RequestBodies.hpp"
#include "kit/Velto.hpp"
#include "platform/Ascii.hpp"
#include "server/AwaitReply.hpp"
#include "server/ErrorCode.hpp"
#include "server/JSONBodyReader.hpp"
#include "server/PeerHeaders.hpp"
#include "server/ReceiverResponses.hpp"
#include "server/VeltoServer.hpp"

namespace velto {
namespace {

// A paired device that authenticated and with which this device shares its clipboard, with
// the hooks that serve it.
struct ClipboardPeer {
  KnownDevice device;
  ClipboardHooks hooks;
};

std::variant<ClipboardPeer, RouteOutcomeError> clipboardPeer(const PeerClaim& claim, const VeltoServer& server) {
  // Without a clipboard service nothing is tried, not even authentication.
  if (!server.hooks().clipboard) return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::notFound, true)};
  const auto& hooks = *server.hooks().clipboard;
  auto device = server.knownDevices().authenticate(claim.id, claim.token);
  if (!device) return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::unauthorized, true)};
  if (!hooks.isSharing || !hooks.isSharing(*device))
    return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::notSyncing, true)};
  return ClipboardPeer{std::move(*device), hooks};
}

// Asks one clipboard hook and waits for its answer; `fallback` when the application left the
// hook out. The arguments are moved on into the hook, never copied: the question is asked once.
template <class T, class Hook, class... Arguments>
asio::awaitable<T> askHook(Hook hook, T fallback, Arguments... arguments) {
  if (!hook) co_return fallback;
  std::function<void(Reply<T>)> question = [hook = std::move(hook), ... arguments = std::move(arguments)](
                                               Reply<T> reply) mutable { hook(std::move(arguments)..., reply); };
  co_return co_await ask<T>(std::move(question));
}

RouteOutcome answer(HTTPResponse response) { return RouteOutcome{std::move(response), true, {}}; }

// A file representation is sent with the size it has now, streamed by the connection loop.
RouteOutcome fileAnswer(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return ReceiverResponses::errorOutcome(ErrorCode::gone, true);
  return answer(HTTPResponse::fileContents(file, static_cast<std::int64_t>(size)));
}

}  // namespace

asio::awaitable<RouteOutcome> VeltoServer::handleClipboardPush(RequestContext& context, const PeerClaim& claim,
                                                               Inbound& inbound) {
  auto peer = clipboardPeer(claim, *this);
  if (auto* refusal = std::get_if<RouteOutcomeError>(&peer)) {
    // Read away, so that the connection serves on when the refused body was of a sane size.
    const bool drained = co_await drain(inbound, Velto::maxClipboardBody);
    refusal->outcome.keepAlive = drained;
    co_return std::move(refusal->outcome);
  }
  const auto& [device, hooks] = std::get<ClipboardPeer>(peer);

  // The body's lease counts what the push costs until the item is handed on: the text, then
  // the item decoded from it, then the item and what taking it decodes of its images.
  const auto share = pairedBody(device);
  BodyBudget::Lease lease(share.budget, share.holder);
  auto read = co_await readJSONBody(context, inbound, Velto::maxClipboardBody, &share, &lease);
  if (auto* failure = std::get_if<RouteOutcomeError>(&read)) co_return std::move(failure->outcome);
  auto text = std::get<Bytes>(std::move(read));
  // The item holds about as much again as its text while both live: a body the budget cannot
  // hold twice is declined before it is decoded. Its whole body was read: the connection serves on.
  const auto itemEstimate = text.size();
  if (!lease.grow(itemEstimate)) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
  auto decoded = ClipboardItem::decode(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  const auto textHeld = text.capacity();
  text = Bytes();
  lease.shrink(textHeld);
  if (!decoded) co_return ReceiverResponses::errorOutcome(ErrorCode::badRequest, true);
  auto item = std::move(*decoded);
  decoded.reset();
  // A peer pushes only what it copied itself. Checked before the item's cost is counted: only a
  // valid item's stated sizes are those of its content.
  if (item.origin != device.id || !item.isValid())
    co_return ReceiverResponses::errorOutcome(ErrorCode::badRequest, true);
  const auto held = item.heldBytes();
  const auto inlined = item.inlineBytes();
  const auto cost = held <= SIZE_MAX - inlined ? held + inlined : SIZE_MAX;
  if (cost <= itemEstimate) {
    lease.shrink(itemEstimate - cost);
  } else if (!lease.grow(cost - itemEstimate)) {
    co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
  }

  // Handed over, never copied: the hook takes the one item the lease counts.
  const auto result = co_await askHook(hooks.receive, ClipboardApplyResult::notSyncing, std::move(item), device);
  switch (result) {
    case ClipboardApplyResult::applied: co_return answer(HTTPResponse::empty(204));
    case ClipboardApplyResult::stale: co_return ReceiverResponses::errorOutcome(ErrorCode::stale, true);
    case ClipboardApplyResult::notSyncing: break;
  }
  co_return ReceiverResponses::errorOutcome(ErrorCode::notSyncing, true);
}

asio::awaitable<RouteOutcome> VeltoServer::handleClipboardCurrent(const PeerClaim& claim) {
  auto peer = clipboardPeer(claim, *this);
  if (auto* refusal = std::get_if<RouteOutcomeError>(&peer)) co_return std::move(refusal->outcome);
  const auto& [device, hooks] = std::get<ClipboardPeer>(peer);

  // Named: GCC 12 mishandles temporaries built inside a co_await expression.
  const std::optional<ClipboardItem> none;
  const auto item = co_await askHook(hooks.current, none, device);
  if (!item) co_return answer(HTTPResponse::empty(204));
  co_return answer(ReceiverResponses::json(200, *item));
}

asio::awaitable<RouteOutcome> VeltoServer::handleClipboardRep(const PeerClaim& claim, const std::string& itemID,
                                                              const std::string& repID) {
  auto peer = clipboardPeer(claim, *this);
  if (auto* refusal = std::get_if<RouteOutcomeError>(&peer)) co_return std::move(refusal->outcome);
  const auto& [device, hooks] = std::get<ClipboardPeer>(peer);

  const std::optional<LazyRepSource> none;
  const auto lowercaseItemID = Ascii::lowercase(itemID);
  auto source = co_await askHook(hooks.lazyRep, none, lowercaseItemID, repID, device);
  if (!source) co_return ReceiverResponses::errorOutcome(ErrorCode::gone, true);
  if (auto* bytes = std::get_if<Bytes>(&source->content)) co_return answer(HTTPResponse::data(std::move(*bytes)));
  co_return fileAnswer(std::get<std::filesystem::path>(source->content));
}

}  // namespace velto
