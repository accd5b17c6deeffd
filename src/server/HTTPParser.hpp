#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "server/Inbound.hpp"

namespace velto {

// Turns the bytes of one connection into request parts (head, body chunks, end), in order,
// however the bytes are cut. Requests that follow each other back to back come out one after
// the other. A head of more than `maxRequestHead` bytes (every byte from its request line to
// its blank line) or of more than `maxHeaderLines` header lines cannot be parsed: what an
// unfinished head holds stays within a small multiple of the bytes that came.
class HTTPParser {
 public:
  HTTPParser(std::size_t maxRequestHead, std::size_t maxHeaderLines);
  ~HTTPParser();
  HTTPParser(const HTTPParser&) = delete;
  HTTPParser& operator=(const HTTPParser&) = delete;

  // Appends the parts that the bytes complete. Returns false once the input cannot be parsed,
  // after appending a `failed` part (ConnectionError); nothing is parsed after that.
  bool feed(std::string_view bytes, std::deque<InboundPart>& out);
  // The same for bytes in a buffer of their own. When they are all body bytes, as they are
  // when no more than `bodyBytesAwaited()` are given, the buffer becomes their body part as
  // it is, without a copy.
  bool feed(Bytes&& bytes, std::deque<InboundPart>& out);

  // How many bytes of the current request's body are still to come, when its head announced
  // a length; 0 between requests and for bodies of unannounced length.
  std::uint64_t bodyBytesAwaited() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto
