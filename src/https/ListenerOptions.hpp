#pragma once

#include <chrono>
#include <cstddef>

namespace velto {

// What the HTTPS listener and its connections allow a peer, and how long they wait for it.
// The defaults are the protocol's; tests shorten them.
struct ListenerOptions {
  using Seconds = std::chrono::duration<double>;

  // A peer that stays silent this long loses its connection: the TLS handshake and each request
  // head must complete within it, and a request body or a response must make progress within
  // it. It never applies while a request waits for the user.
  Seconds idleTimeout{30};
  // A TLS handshake must be over within this: one on a LAN takes a few milliseconds, one from
  // a phone waking its radio well under a second.
  Seconds handshakeTimeout{10};
  // A handshake that has had no byte from its peer for longer than this is stalled: on a LAN
  // the peer's next flight comes within a round trip. Only stalled handshakes give way to a
  // newcomer when the handshakes are at their bound.
  Seconds handshakeStall{1};
  // How long a closing connection waits for the peer's TLS close alert before it drops the socket.
  Seconds closeTimeout{5};
  // After our side of a connection is shut, what the peer still sends (the rest of a body we
  // refused) is read and dropped for at most this long, so that the kernel does not answer it
  // with a reset that would destroy the answer before the peer has read it.
  Seconds lingerTimeout{2};
  // A request head longer than this, every byte from its request line to its blank line, is
  // refused with a bare 400; so is a request line longer than `maxRequestLine`, as common
  // servers refuse it.
  std::size_t maxRequestHead = 65'536;
  std::size_t maxRequestLine = 8'192;
  // Bytes of chunk extensions (";name=value" after a chunk's size, which no peer sends) that a
  // request's body may carry in all; more cannot be parsed.
  std::size_t maxChunkExtensionBytes = 4'096;
  // A body that nobody reads is thrown away within this time, however steadily it trickles;
  // past it the connection closes.
  Seconds drainTimeout{10};
  // So is a head of more header lines than this: no client of the protocol sends a dozen.
  std::size_t maxRequestHeaderLines = 100;
  // Connections still in their TLS handshake beyond this many: the oldest stalled one
  // (`handshakeStall`) is dropped for the newcomer, so that silent connections cannot keep a
  // peer out. When every one is young or moving, the newcomer waits for the oldest to stall,
  // at most `handshakeWait`, and is dropped when none has by then: silent hosts that reconnect
  // together are all young for a moment after each timeout. One newcomer of a host waits at a
  // time, and no more wait than this bound. The newcomer of a host whose own handshake was just
  // dropped as stalled neither waits nor pushes another out, so that silent hosts that
  // reconnect at once do not push each other, and a real peer's handshake, out.
  std::size_t maxPendingHandshakes = 64;
  Seconds handshakeWait{2};
  // The share of those that one host (`HostKey`: an address) may hold, and the ceiling that
  // all the addresses of one IPv6 /64 (`HostKey::network`) may hold together: a new one beyond
  // either drops the oldest of its host, or of the address that holds the most in its /64.
  std::size_t maxPendingHandshakesPerHost = 8;
  std::size_t maxPendingHandshakesPerNetwork = 32;
  // Connections that one host may hold open at once, and all the addresses of one IPv6 /64
  // together; one more is closed as it is accepted. A peer needs a handful.
  std::size_t maxConnectionsPerHost = 32;
  std::size_t maxConnectionsPerNetwork = 128;
  // Connections open at once, all hosts together, and never more than the open-file limit
  // leaves room for. A newcomer beyond it that would be admitted otherwise closes the
  // connection idle the longest, so that hosts crowding the receiver cannot keep out a device;
  // never one that showed a paired device's token or is in an upload or its save (ties go to
  // the oldest). When every one is such, the newcomer is closed instead.
  std::size_t maxConnections = 1024;
  // How long stopping waits for the connections to end once they are cancelled.
  Seconds stopTimeout{5};
};

}  // namespace velto
