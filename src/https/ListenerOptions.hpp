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
  // The connections still in their TLS handshake (each also an open connection) are shared by
  // holders: an address (`HostKey`) may hold `maxPendingHandshakesPerHost`, all the addresses of
  // one IPv6 /64 (`HostKey::network`) together `maxPendingHandshakesPerNetwork`, everyone
  // `maxPendingHandshakes` (never more than `maxConnections`). At a full bound room is taken from
  // whoever holds the most (`FairShares`): past its own share an address's oldest handshake goes,
  // past the whole bound a newcomer that would still hold fewer than the largest holder drops
  // that holder's oldest one, and a newcomer that would itself hold the most is refused. How a
  // handshake behaves (silent, trickling, young) never counts. A handshake waits for a few
  // kilobytes and lasts `handshakeTimeout` at most, so the bound is wide: with one handshake
  // each, filling it takes more addresses than an IPv4 LAN has. A /64 has no ceiling of its own
  // below the whole bound, which already takes from the /64 that holds the most: one machine
  // taking addresses of its /64 would otherwise fill a ceiling of the /64 against every other
  // machine of it, and handshakes given way there to each newcomer would be cut as fast as it
  // reopens them. Where the /64 holds the most, a newcomer of it that would hold as much as its
  // largest address makes room there (one drawn by lot).
  std::size_t maxPendingHandshakes = 1024;
  std::size_t maxPendingHandshakesPerHost = 8;
  std::size_t maxPendingHandshakesPerNetwork = 1024;
  // Open connections are shared by the same rule, save that a tie gives way: a newcomer that
  // would hold as much as the largest holder is let in too, since an idle connection is cheap to
  // give up and to open again, and holders of one each must not fill the bound. An address, or a
  // peer once a request on one of its connections has authenticated it (by its id, whatever
  // address it comes from), may hold `maxConnectionsPerHost` (a peer needs a handful), the
  // addresses of one IPv6 /64 together `maxConnectionsPerNetwork`, everyone `maxConnections`
  // (never more than the open-file limit leaves room for). The connection that makes room is the
  // holder's idlest one; one that carries an upload or its save, or waits for the user's
  // decision, never does.
  std::size_t maxConnectionsPerHost = 32;
  std::size_t maxConnectionsPerNetwork = 128;
  std::size_t maxConnections = 1024;
  // How long stopping waits for the connections to end once they are cancelled.
  Seconds stopTimeout{5};
};

}  // namespace velto
