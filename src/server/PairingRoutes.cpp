#include <cstddef>
#include <cstdint>
#include <string_view>

#include "https/AfterWrite.hpp"
#include "https/RequestBodies.hpp"
#include "kit/BearerToken.hpp"
#include "kit/DeviceName.hpp"
#include "kit/DevicePlatform.hpp"
#include "kit/PairingCode.hpp"
#include "kit/PairingProof.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "server/ErrorCode.hpp"
#include "server/JSONBodyReader.hpp"
#include "server/PeerHeaders.hpp"
#include "server/ReceiverResponses.hpp"
#include "server/VeltoServer.hpp"

namespace velto {
namespace {

constexpr std::size_t maxCertificateBytes = 8192;
constexpr std::size_t maxNonceBytes = 256;
// The bodies hold little: a start its certificate (8,192 bytes, a third more as base64url), a
// name and four short strings; a confirmation a session id, a token, a nonce and a signature.
// Any peer may send them, so they are read no larger than that, with room for a long name and
// for JSON's escapes.
constexpr std::int64_t maxPairStartBody = 65'536;
constexpr std::int64_t maxPairConfirmBody = 16'384;

RouteOutcome refusal(std::string_view code) { return ReceiverResponses::errorOutcome(code, true); }

bool isBlocked(const KnownDevicesStore& store, const std::string& id) {
  const auto device = store.device(id);
  return device && device->blocked;
}

}  // namespace

asio::awaitable<RouteOutcome> VeltoServer::handlePairStart(RequestContext& context, Inbound& inbound) {
  // Every start uses one of its host's (and its /64's) allowance, however it ends: starts that
  // are refused for what they carry cost their reading and a certificate's parsing too. A host
  // that started as many as it may, or that the started pairings have no room for, is turned
  // away unread, as a busy receiver turns a peer away.
  const auto host = context.channel ? context.channel->peerHost() : HostKey();
  if (!pairings_.useStart(host, Date::now()) || !pairings_.hasRoom(host, Date::now()))
    co_return ReceiverResponses::errorOutcome(ErrorCode::declined, false);
  const auto unauthenticated = unauthenticatedBody(context);
  auto read = co_await readJSON<PairStartRequest>(context, inbound, maxPairStartBody, json::decode<PairStartRequest>,
                                                  &unauthenticated);
  if (auto* failure = std::get_if<RouteOutcomeError>(&read)) co_return std::move(failure->outcome);
  auto request = std::get<PairStartRequest>(std::move(read));

  request.id = Ascii::lowercase(request.id);
  request.name = DeviceName::fromPeer(request.name);
  if (!VeltoCrypto::isDeviceID(request.id) || request.id == identity_.id) co_return refusal(ErrorCode::badRequest);
  if (request.commit.size() != 64 || !VeltoCrypto::isDeviceID(Ascii::lowercase(request.commit)))
    co_return refusal(ErrorCode::badRequest);
  const auto certificate = VeltoCrypto::base64URLDecode(request.cert);
  if (!certificate || certificate->size() > maxCertificateBytes) co_return refusal(ErrorCode::badRequest);
  auto publicKey = PairingProof::publicKey(*certificate, request.id);
  if (!publicKey) co_return refusal(ErrorCode::badRequest);
  if (const auto claimed = claimedID(context); claimed && *claimed != request.id)
    co_return refusal(ErrorCode::badRequest);
  if (isBlocked(*knownDevices_, request.id)) co_return refusal(ErrorCode::declined);

  // Others may have filled the table while the body was read.
  const auto started = pairings_.open(std::move(request), std::move(publicKey), Date::now(), host);
  if (!started) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, false);
  co_return RouteOutcome{ReceiverResponses::json(200, *started), true, {}};
}

asio::awaitable<RouteOutcome> VeltoServer::handlePairConfirm(RequestContext& context, Inbound& inbound) {
  const auto unauthenticated = unauthenticatedBody(context);
  auto read = co_await readJSON<PairConfirmRequest>(context, inbound, maxPairConfirmBody,
                                                    json::decode<PairConfirmRequest>, &unauthenticated);
  if (auto* failure = std::get_if<RouteOutcomeError>(&read)) co_return std::move(failure->outcome);
  const auto request = std::get<PairConfirmRequest>(std::move(read));

  // Taken before any check: each session allows one attempt, whatever its outcome.
  const auto entry = pairings_.take(request.session, Date::now());
  if (!entry) co_return refusal(ErrorCode::notFound);
  const auto& peer = entry->request;

  if (!BearerToken::isUsable(request.token) || request.nonce.size() > maxNonceBytes)
    co_return refusal(ErrorCode::badProof);
  if (!VeltoCrypto::constantTimeEquals(PairingProof::commitment(request.nonce), Ascii::lowercase(peer.commit)))
    co_return refusal(ErrorCode::badProof);
  // The commitment as the peer sent it: the peer signed it in its own letter case.
  const auto transcript =
      PairingProof::transcript(peer.id, identity_.id, peer.commit, entry->receiverNonce, request.nonce);
  if (!PairingProof::verify(request.sig, transcript, entry->publicKey)) co_return refusal(ErrorCode::badProof);
  if (isBlocked(*knownDevices_, peer.id)) co_return refusal(ErrorCode::declined);

  const PairPrompt prompt{VeltoCrypto::randomUUID(),
                          peer.id,
                          peer.name,
                          peer.platform,
                          PairingCode::compute(peer.id, identity_.id, request.nonce, entry->receiverNonce),
                          knownDevices_->device(peer.id).has_value()};
  // The pairing is not made yet: whoever asks is counted by the host it comes from.
  auto place = takePlace(context, nullptr, "a pairing");
  if (!place) co_return refusal(ErrorCode::declined);
  std::function<void(Reply<PairDecision>)> ask = [hook = hooks_.decidePairing, prompt,
                                                  place = std::move(*place)](Reply<PairDecision> reply) mutable {
    if (hook) hook(prompt, reply, std::move(place));
    else reply(PairDecision{false, false});
  };
  const auto waited = co_await waitForDecision<PairDecision>(context, std::move(ask));
  if (waited.end != WaitEnd::decided) co_return ReceiverResponses::errorOutcome(ErrorCode::timeout, false);
  if (!waited.decision->accepted) co_return refusal(ErrorCode::declined);

  const auto settings = settings_();
  const KnownDevice device(peer.id, peer.name, devicePlatformFromRaw(peer.platform).value_or(DevicePlatform::windows),
                           VeltoCrypto::randomToken(), request.token,
                           waited.decision->receiveWithoutAsking ? KnownPolicy::autoAccept : KnownPolicy::ask, false,
                           Date::now());
  // A device that was known already has its whole record replaced.
  const auto previous = knownDevices_->device(device.id);
  knownDevices_->upsert(device);

  const PairResponse answer{true, device.issuedToken, settings.name,
                            std::string(rawValue(DevicePlatforms::announced))};
  auto self = shared_from_this();
  co_return RouteOutcome{ReceiverResponses::json(200, answer), true,
                         afterWriteDoing([self, device, previous](bool written) {
                           if (written) {
                             self->report({ReceiverEvent::Paired{device}});
                             return;
                           }
                           // The peer never learnt its token: the pairing must not stay.
                           if (previous) self->knownDevices_->upsert(*previous);
                           else self->knownDevices_->remove(device.id);
                         })};
}

RouteOutcome VeltoServer::handleUnpair(const PeerClaim& claim) {
  const auto device = knownDevices_->authenticate(claim.id, claim.token);
  if (!device) return refusal(ErrorCode::unauthorized);
  knownDevices_->remove(device->id);
  report({ReceiverEvent::Unpaired{device->id}});
  return RouteOutcome{HTTPResponse::empty(204), true, {}};
}

}  // namespace velto
