#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/LocalPeer.hpp"
#include "client/OutgoingItem.hpp"
#include "client/SendEvent.hpp"
#include "client/VeltoClientError.hpp"
#include "kit/ClipboardItem.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/HostPort.hpp"
#include "kit/Velto.hpp"
#include "kit/WireBodies.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

struct PinnedRequest;

// How long a request of the client may go without a byte moving either way before it ends
// with `timedOut`.
struct ClientTimeouts {
  std::chrono::milliseconds request{60'000};
  // Connecting and the TLS handshake of every request, so that an address that accepts and
  // stalls leaves time to try the next one.
  std::chrono::milliseconds connect{15'000};
  // The clipboard push and the read of the current item.
  std::chrono::milliseconds clipboard{30'000};
  // The offer and the pairing confirmation, which wait while the peer's user decides: the
  // peer's decision time-out and a margin, so that its own answer to a time-out arrives.
  std::chrono::milliseconds decision{Velto::decisionTimeout + std::chrono::seconds(30)};
};

// Every request of this device to a peer, as `me`. Each operation is one HTTPS request (the
// send: an offer and one upload per file) to the peer at an address, pinned to the device id
// that the caller expects there: a peer whose certificate does not hash to it gets no request
// byte. Nothing is kept between requests and nothing is retried; every failure is a
// VeltoClientError.
//
//   VeltoClient client(runtime, LocalPeer{identity.id, settings.name});
//   const auto onEvent = [this](const SendEvent& event) { apply(event); };
//   co_await client.send(items, address, device.id, device.peerToken, onEvent);
//
// Operations are coroutines to co_await on the runtime's executor; the transfers themselves run
// on its blocking pool. Cancelling the awaiting task ends the request in flight with
// `cancelled`, and an operation returns only once its request has ended. Callbacks (upload
// progress, send events) are called on the runtime's executor. The client must outlive its
// operations; several may run at once.
class VeltoClient {
 public:
  // The pairing in progress between its start and its confirmation.
  struct PairingSession {
    std::string session;
    std::string senderNonce;
    std::string receiverNonce;
    std::string commit;
    std::string code;  // four decimal digits
    bool operator==(const PairingSession&) const = default;
  };

  using ProgressCallback = std::function<void(std::int64_t sent)>;
  using EventCallback = std::function<void(const SendEvent&)>;

  VeltoClient(Runtime runtime, LocalPeer me, ClientTimeouts timeouts = {});

  const LocalPeer& me() const { return me_; }

  // GET "v1/info": the peer's answer as it is.
  asio::awaitable<InfoResponse> info(HostPort at, std::string expectedID) const;

  // POST "v2/pair/start" with a commitment to a new nonce: the session and its code.
  asio::awaitable<PairingSession> pairStart(HostPort at, std::string expectedID, DeviceIdentity identity) const;
  // POST "v2/pair/confirm" with the signed transcript and the token this device issues to the
  // peer; waits while the peer's user decides. An answer that is not an acceptance with a token
  // is `declined`.
  asio::awaitable<PairResponse> pairConfirm(HostPort at, std::string expectedID, DeviceIdentity identity,
                                            PairingSession pairing, std::string myToken) const;
  // POST "v1/unpair" with the token that the peer issued to this device.
  asio::awaitable<void> unpair(HostPort at, std::string expectedID, std::string token) const;

  // POST "v1/transfers": the transfer id once the peer has accepted the offer. `onDelivered`
  // is called once the whole offer has gone to the peer (after the pinned handshake), while
  // its answer is awaited.
  asio::awaitable<std::string> offer(HostPort at, std::string expectedID, std::optional<std::string> token,
                                     std::vector<OfferItem> items, std::function<void()> onDelivered = {}) const;
  // PUT "v1/transfers/<transfer>/files/<item>" with the file's bytes, streamed; `onSent` gets
  // the body bytes sent so far. A file whose size is no longer the offered one fails.
  asio::awaitable<void> upload(HostPort at, std::string expectedID, std::optional<std::string> token,
                               std::string transferID, std::string itemID, OutgoingItem::File file,
                               ProgressCallback onSent) const;
  // DELETE "v1/transfers/<transfer>"; its outcome is not looked at and it never throws.
  asio::awaitable<void> cancelTransfer(HostPort at, std::string expectedID, std::optional<std::string> token,
                                       std::string transferID) const;
  // The whole send: the offer of all items in their order, then each file's upload, one at a
  // time, reporting its course to `onEvent`. When an upload fails or the send is cancelled
  // after the offer was accepted, the transfer is cancelled at the peer (and that request has
  // ended) before the error is thrown.
  asio::awaitable<void> send(std::vector<OutgoingItem> items, HostPort to, std::string expectedID,
                             std::optional<std::string> token, EventCallback onEvent) const;

  // POST "v1/clipboard": the item to a peer that shares the clipboard with this device.
  asio::awaitable<void> pushClipboard(ClipboardItem item, HostPort to, std::string expectedID,
                                      std::string token) const;
  // GET "v1/clipboard/current": the peer's current item, checked and from the peer itself, or
  // none when it has none.
  asio::awaitable<std::optional<ClipboardItem>> currentClipboard(HostPort at, std::string expectedID,
                                                                 std::string token) const;
  // GET "v1/clipboard/<item>/<rep>" into a new file of exactly `expectedSize` bytes, private to
  // this user (in `fetchFolder()`); the file is the caller's. No file is left on a failure.
  asio::awaitable<std::filesystem::path> fetchClipboardRep(std::string itemID, std::string rep,
                                                           std::int64_t expectedSize, HostPort at,
                                                           std::string expectedID, std::string token,
                                                           std::chrono::milliseconds timeout) const;

  // Where fetched representations go: "VeltoFetched" in Velto's folder of the user's cache,
  // readable by this user only; made when missing.
  static std::filesystem::path fetchFolder();

 private:
  struct Reply {
    int status = 0;
    std::string body;
  };

  std::shared_ptr<PinnedRequest> makeRequest(const HostPort& at, std::string_view path, std::string method,
                                             const std::string& expectedID, const std::optional<std::string>& token,
                                             std::chrono::milliseconds idleTimeout) const;
  // Sends the request with a JSON reply of at most the protocol's JSON limit.
  asio::awaitable<Reply> exchange(std::shared_ptr<PinnedRequest> request,
                                  std::function<void(std::int64_t)> onSent = {}) const;
  // POST of a JSON body; `onSent` gets the body bytes sent so far.
  asio::awaitable<Reply> postJSON(HostPort at, std::string path, std::string expectedID,
                                  std::optional<std::string> token, std::string body,
                                  std::chrono::milliseconds idleTimeout,
                                  std::function<void(std::int64_t)> onSent = {}) const;
  asio::awaitable<void> deleteTransfer(HostPort at, std::string expectedID, std::optional<std::string> token,
                                       std::string transferID, bool regardless) const;

  Runtime runtime_;
  LocalPeer me_;
  ClientTimeouts timeouts_;
};

}  // namespace velto
