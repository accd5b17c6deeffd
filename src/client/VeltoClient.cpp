/*
 * Builds requests to a peer, runs them, and turns their replies into typed answers. `makeRequest`
 * fills in what requests share, `exchange` runs one and collects its reply in memory, and
 * `postJSON` combines the two for JSON bodies. The public operations check the status before they
 * decode a body, and pass whatever was thrown through `VeltoClientError::from`. Pairing takes two
 * calls: the session returned by `pairStart` has to be handed unchanged to `pairConfirm`, since
 * the client stores nothing of it.
 */
#include "client/VeltoClient.hpp"

#include "client/PeerRoute.hpp"
#include "client/PinnedRequest.hpp"
#include "kit/BearerToken.hpp"
#include "kit/DeviceName.hpp"
#include "kit/Json.hpp"
#include "kit/PairingCode.hpp"
#include "kit/PairingProof.hpp"
#include "kit/VeltoCrypto.hpp"
#include "kit/VeltoHeader.hpp"
#include "platform/Ascii.hpp"

namespace velto {
namespace {

// Bounds the nonce accepted from the peer in `pairStart`: 256 bytes pass, 257 are an invalid
// response.
constexpr std::size_t maxNonceBytes = 256;

template <class Body>
Body decodeReply(const std::string& text) {
  auto decoded = json::decode<Body>(text);
  if (!decoded) throw VeltoClientError(VeltoClientError::invalidResponse);
  return std::move(*decoded);
}

}  // namespace

VeltoClient::VeltoClient(Runtime runtime, LocalPeer me, ClientTimeouts timeouts)
    : runtime_(std::move(runtime)), me_(std::move(me)), timeouts_(timeouts) {
  // A name past the receivers' limit would only cost them: some would refuse the request head.
  me_.name = DeviceName::capped(me_.name);
}

// Throws before anything is sent when the address gives no URL or the token is unusable. The
// operations call it inside their `try` or through the `postJSON` coroutine, so the error surfaces
// where they await. `reply` is left unset here and must be assigned before
// `PinnedRequest::perform`.
std::shared_ptr<PinnedRequest> VeltoClient::makeRequest(const HostPort& at, std::string_view path, std::string method,
                                                        const std::string& expectedID,
                                                        const std::optional<std::string>& token,
                                                        std::chrono::milliseconds idleTimeout) const {
  auto url = PeerRoute::url(at, path);
  if (!url) throw VeltoClientError::unreachable(PinnedRequest::unreachableText);
  auto request = std::make_shared<PinnedRequest>();
  request->method = std::move(method);
  request->url = std::move(*url);
  request->expectedID = expectedID;
  request->idleTimeout = idleTimeout;
  request->connectTimeout = timeouts_.connect;
  const auto header = [](std::string_view name, std::string_view value) {
    // libcurl sends "Name;" as a header with an empty value ("Name:" would remove it).
    return std::string(name) + (value.empty() ? ";" : ": " + std::string(value));
  };
  request->headers = {header(VeltoHeader::id, me_.id), header(VeltoHeader::name, VeltoHeader::encodeName(me_.name)),
                      header(VeltoHeader::platform, rawValue(me_.platform))};
  // Without a token the request carries no authorization header, as in `info` and both pairing
  // steps.
  if (token) {
    // A token that cannot travel unchanged in a header is not one that the peer issued.
    if (!BearerToken::isUsable(*token)) throw VeltoClientError(VeltoClientError::unauthorized);
    request->headers.push_back(header(VeltoHeader::authorization, "Bearer " + *token));
  }
  return request;
}

asio::awaitable<VeltoClient::Reply> VeltoClient::exchange(std::shared_ptr<PinnedRequest> request,
                                                           std::function<void(std::int64_t)> onSent) const {
  // The sink is shared between the request and this coroutine, so it can still be read once the
  // transfer is over. It uses the default overflow rule: a body beyond the limit ends the request
  // as an invalid response, whatever its status.
  auto reply = std::make_shared<MemoryReply>(Velto::maxJSONBody);
  request->reply = reply;
  auto performing = PinnedRequest::perform(runtime_, request, std::move(onSent));
  co_await std::move(performing);
  co_return Reply{reply->status(), reply->text()};
}

// The arguments are taken by value because an awaitable starts only when it is awaited; the
// coroutine's own copies then last until the reply is in, even if the caller's values are gone.
asio::awaitable<VeltoClient::Reply> VeltoClient::postJSON(HostPort at, std::string path, std::string expectedID,
                                                           std::optional<std::string> token, std::string body,
                                                           std::chrono::milliseconds idleTimeout,
                                                           std::function<void(std::int64_t)> onSent) const {
  auto request = makeRequest(at, path, "POST", expectedID, token, idleTimeout);
  request->headers.push_back("Content-Type: application/json");
  request->body = std::move(body);
  auto exchanging = exchange(request, std::move(onSent));
  co_return co_await std::move(exchanging);
}

asio::awaitable<InfoResponse> VeltoClient::info(HostPort at, std::string expectedID) const {
  try {
    auto request = makeRequest(at, "v1/info", "GET", expectedID, std::nullopt, timeouts_.request);
    auto exchanging = exchange(request);
    const auto reply = co_await std::move(exchanging);
    if (reply.status != 200) throw VeltoClientError::mapError(reply.status, reply.body);
    co_return decodeReply<InfoResponse>(reply.body);
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<VeltoClient::PairingSession> VeltoClient::pairStart(HostPort at, std::string expectedID,
                                                                    DeviceIdentity identity) const {
  try {
    PairingSession pairing;
    // Only the commitment to this nonce is sent now; the nonce itself follows in `pairConfirm`.
    // The sender's nonce is thus fixed before the receiver's is known, and the code below depends
    // on both.
    pairing.senderNonce = VeltoCrypto::randomToken();
    pairing.commit = PairingProof::commitment(pairing.senderNonce);
    const PairStartRequest body{me_.id, me_.name, std::string(rawValue(me_.platform)),
                                VeltoCrypto::base64URL(identity.certificateDER), pairing.commit};
    auto posting = postJSON(at, "v2/pair/start", expectedID, std::nullopt, encodeJSON(body), timeouts_.request);
    const auto reply = co_await std::move(posting);
    if (reply.status != 200) throw VeltoClientError::mapError(reply.status, reply.body);
    const auto answer = decodeReply<PairStartResponse>(reply.body);
    // Checked before the code is computed, so an answer without a session or a nonce never yields
    // a code to show.
    if (answer.session.empty() || answer.nonce.empty() || answer.nonce.size() > maxNonceBytes)
      throw VeltoClientError(VeltoClientError::invalidResponse);
    pairing.session = answer.session;
    pairing.receiverNonce = answer.nonce;
    pairing.code = PairingCode::compute(me_.id, expectedID, pairing.senderNonce, pairing.receiverNonce);
    co_return pairing;
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<PairResponse> VeltoClient::pairConfirm(HostPort at, std::string expectedID, DeviceIdentity identity,
                                                       PairingSession pairing, std::string myToken) const {
  try {
    // Lowercasing the id makes the signed transcript independent of the letter case the caller
    // holds it in. The commitment and both nonces must come from the same `pairStart`, or the
    // signature covers a different pairing.
    const auto transcript = PairingProof::transcript(me_.id, Ascii::lowercase(expectedID), pairing.commit,
                                                     pairing.receiverNonce, pairing.senderNonce);
    const PairConfirmRequest body{pairing.session, pairing.senderNonce, myToken,
                                  PairingProof::sign(transcript, identity.privateKey)};
    // Uses the longer decision time-out, because no byte may move while the peer's user makes up
    // their mind.
    auto posting = postJSON(at, "v2/pair/confirm", expectedID, std::nullopt, encodeJSON(body), timeouts_.decision);
    const auto reply = co_await std::move(posting);
    if (reply.status != 200) throw VeltoClientError::mapError(reply.status, reply.body);
    auto answer = decodeReply<PairResponse>(reply.body);
    // The order separates two outcomes: a refusal, or an acceptance with an empty token, is
    // `declined`, while an acceptance with an unusable token is an invalid response. Letting the
    // latter through would only delay the failure, since `makeRequest` would refuse that token in
    // every later request.
    if (!answer.accepted || answer.token.empty()) throw VeltoClientError(VeltoClientError::declined);
    if (!BearerToken::isUsable(answer.token)) throw VeltoClientError(VeltoClientError::invalidResponse);
    co_return answer;
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

asio::awaitable<void> VeltoClient::unpair(HostPort at, std::string expectedID, std::string token) const {
  try {
    auto request = makeRequest(at, "v1/unpair", "POST", expectedID, token, timeouts_.request);
    auto exchanging = exchange(request);
    const auto reply = co_await std::move(exchanging);
    // Either success status will do, and the body of a success is not looked at.
    if (reply.status != 204 && reply.status != 200) throw VeltoClientError::mapError(reply.status, reply.body);
  } catch (...) {
    throw VeltoClientError::from(std::current_exception());
  }
}

}  // namespace velto
