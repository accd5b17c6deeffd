#pragma once

#include <cstddef>
#include <cstdint>

#include "https/ListenerOptions.hpp"
#include "kit/Velto.hpp"

namespace velto {

// What the accepted transfers that still wait for files, and the offers whose room is reserved
// while the person is asked, may hold: of one paired device, of the senders that showed no token,
// and of all together. A paired device's offers may be accepted without asking, so a device with
// a bug, or a stolen one, could otherwise fill the memory with them; anyone on the network may
// offer, and a stranger's offer holds its room while the person is asked (up to two minutes), so
// one address could otherwise keep every other stranger's offer from being asked at all.
struct TransferBounds {
  // A phone sends a handful at once; what it leaves unfinished waits until it expires.
  std::size_t transfersPerDevice = 64;
  // Two whole offers of the largest size.
  std::size_t filesPerDevice = 20'000;
  // Senders without a token, by address: one offer of the largest size each (and half a device's
  // transfers), the addresses of one IPv6 /64 (which one machine may take as it likes) twice
  // that, and all of them together twice that again, so that filling the strangers' room takes
  // four addresses, or two /64s, each holding its whole share.
  std::size_t transfersPerAddress = 32;
  std::size_t filesPerAddress = 10'000;
  std::size_t transfersPerNetwork = 64;
  std::size_t filesPerNetwork = 20'000;
  std::size_t strangersTransfers = 128;
  std::size_t strangersFiles = 40'000;
  std::size_t transfers = 256;
  // At about 110 bytes a file (its record, an id, a name and a type of usual lengths): 11 MB.
  std::size_t files = 100'000;
};

// How long the receiver waits for what, and what its peers may hold; what its connections may
// take is the listener's part. The defaults are the protocol's; tests shorten them.
struct ServerOptions : ListenerOptions {
  // A request that waits for the user's answer is answered "timeout" after this long.
  Seconds decisionTimeout = Velto::decisionTimeout;
  // An accepted transfer untouched for this long is ended; the sweeper looks every `sweepInterval`.
  Seconds transferExpiry{Velto::transferExpiry};
  Seconds sweepInterval{15};
  // A started pairing that is not confirmed within this time is forgotten.
  Seconds pairingLifetime{120};
  // One host may start this many pairings at once, then one every `pairingStartInterval`; a
  // start beyond is refused ("declined") unread. A person pairs a few times a day.
  std::size_t pairingStartsPerHost = 6;
  Seconds pairingStartInterval{10};
  // All the addresses of one IPv6 /64 together, which one machine may take as it likes, may
  // start this many at once, then one every `pairingNetworkStartInterval`. The machines of one
  // LAN may share a /64: it may start more, and more often, than one host.
  std::size_t pairingStartsPerNetwork = 12;
  Seconds pairingNetworkStartInterval{5};
  // Request bodies from peers that showed no token (pairings, offers of devices that are not
  // paired) may hold this many bytes in memory at once, all connections together; a body that
  // would pass it is refused ("declined") unread. Room for four of the largest offers.
  std::size_t unauthenticatedBodyBytes = 4 * 1'048'576;
  // The share of it that the bodies from one host (`HostKey`: an address) may hold: the
  // largest offer and a pairing's, so that a device on its own cannot keep others out; and the
  // ceiling of all the addresses of one IPv6 /64 together.
  std::size_t unauthenticatedBodyBytesPerAddress = 1'048'576 + 131'072;
  std::size_t unauthenticatedBodyBytesPerNetwork = 2 * (1'048'576 + 131'072);
  // Such a body must have arrived whole within this time of its handler's asking, however
  // steadily it trickles: it holds its bytes for no longer.
  Seconds unauthenticatedBodyTimeout{20};
  // Request bodies of paired devices (offers, clipboard pushes) may hold this many bytes in
  // memory at once, all connections together, and one device the share below: two of the
  // largest clipboard items and an offer. A body past either waits for nothing: it is refused
  // ("declined") unread.
  std::size_t pairedBodyBytes = 64 * 1'048'576;
  std::size_t pairedBodyBytesPerDevice = 2 * Velto::maxClipboardBody + Velto::maxJSONBody;
  TransferBounds transferBounds;
  // An upload starts only while the incoming folder's file system would keep free the larger
  // of this share of its size (in percent) and these bytes, once it and every upload under way
  // have written their whole files: what peers announce never takes the room that the
  // machine's other programs need. Tests shrink both to fit small file systems of their own.
  unsigned minimumFreePercent = 1;
  std::uint64_t minimumFreeBytes = 1'073'741'824;
};

}  // namespace velto
