#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/OutgoingItem.hpp"
#include "client/ReplySink.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

// One HTTPS request to a peer, made once over a connection of its own (libcurl: one easy handle
// per request on its thread's multi handle, no reuse of connections or TLS sessions, no proxy) and
// pinned to the peer's device id: the TLS handshake fails, before any request byte is sent,
// unless the SHA-256 of the peer's leaf certificate is the expected id. Only the headers given
// here are added to the transport's own (Host, Accept, Content-Length).
//
// Every failure comes out as a VeltoClientError, in this order: what the body source or the
// reply sink threw; `pinMismatch` when the pin failed; `cancelled`; `timedOut` when nothing
// moved either way for `idleTimeout` (or the whole request took 7 days); `invalidResponse` for
// a reply that is not HTTP; `transport` with a text for the user for the rest. A failure before
// the pinned TLS handshake completed (the pin's included) is marked `isUnreachable()`: nothing
// that proved to be the device saw the request.
struct PinnedRequest {
  enum class Cancellation {
    // Cancelling the caller's task stops the request, which ends with `cancelled`.
    follows,
    // The request runs to its end whatever happens to the caller's task, even one cancelled
    // already (the cancellation of a transfer after its send was cancelled).
    ignored,
  };

  std::string method;
  std::string url;
  // "Name: value" lines, in order.
  std::vector<std::string> headers;
  // Sent as the body as it is.
  std::optional<std::string> body;
  // Or the file's bytes, streamed: exactly `size` of them. A file that no longer has that size
  // fails the request.
  std::optional<OutgoingItem::File> upload;
  std::string expectedID;
  std::chrono::milliseconds idleTimeout{60'000};
  // The TCP connection and the TLS handshake together (at most `idleTimeout`): an address
  // where something accepts and then stalls is given up in time to try the next one.
  std::chrono::milliseconds connectTimeout{15'000};
  std::shared_ptr<ReplySink> reply;
  // Upload progress: body bytes sent so far, on the transfer's thread.
  std::function<void(std::int64_t)> onSent;

  // Runs the request on the calling thread until it ends; `stop` ends it with `cancelled`.
  void run(std::stop_token stop) const;

  // Runs the request on the runtime's blocking pool and resumes on the runtime's executor once
  // it has ended (after a cancellation too: the request is over when this returns or throws).
  // `onSent` is called on that executor, with the latest count when several are pending.
  static asio::awaitable<void> perform(Runtime runtime, std::shared_ptr<PinnedRequest> request,
                                       std::function<void(std::int64_t)> onSent = {},
                                       Cancellation cancellation = Cancellation::follows);

  // The text of a request to an address that is not reachable.
  static const char* const unreachableText;
};

}  // namespace velto
