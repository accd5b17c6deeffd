#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "https/Inbound.hpp"

namespace velto {

// Turns the bytes of one connection into request parts (head, body chunks, end), in order,
// however the bytes are cut. Requests that follow each other back to back come out one at a
// time: at the end of each the parser pauses, and holds what came after it unparsed until it
// is resumed, so that a connection holds the parts of one request at most. A head of more
// than `maxRequestHead` bytes (every byte from its request line to its blank line), of a
// request line longer than `maxRequestLine`, or of more than `maxHeaderLines` header lines
// cannot be parsed: what an unfinished head holds stays within a small multiple of the bytes
// that came. Neither can a chunked body whose chunk lines carry more than
// `maxChunkExtensionBytes` beside the sizes (extensions, padding).
class HTTPParser {
 public:
  struct Limits {
    std::size_t maxRequestHead = 65'536;
    std::size_t maxHeaderLines = 100;
    std::size_t maxRequestLine = 8'192;
    std::size_t maxChunkExtensionBytes = 4'096;
  };
  explicit HTTPParser(Limits limits);
  HTTPParser(std::size_t maxRequestHead, std::size_t maxHeaderLines)
      : HTTPParser(Limits{.maxRequestHead = maxRequestHead, .maxHeaderLines = maxHeaderLines}) {}
  ~HTTPParser();
  HTTPParser(const HTTPParser&) = delete;
  HTTPParser& operator=(const HTTPParser&) = delete;

  // Appends the parts that the bytes complete, up to the end of a request; the bytes after it
  // are held (as are all the bytes given while paused). Returns false once the input cannot
  // be parsed, after appending a `failed` part (ConnectionError); nothing is parsed after that.
  bool feed(std::string_view bytes, std::deque<InboundPart>& out);
  // The same for bytes in a buffer of their own. When they are all body bytes, as they are
  // when no more than `bodyBytesAwaited()` are given, the buffer becomes their body part as
  // it is, without a copy.
  bool feed(Bytes&& bytes, std::deque<InboundPart>& out);

  // Whether a request has ended and the next is not let in yet.
  bool paused() const;
  // Bytes held unparsed while paused.
  std::size_t held() const;
  // Lets the next request in: parses the bytes held, as `feed` does.
  bool resume(std::deque<InboundPart>& out);

  // How many bytes of the current request's body are still to come, when its head announced
  // a length; 0 between requests and for bodies of unannounced length.
  std::uint64_t bodyBytesAwaited() const;

 private:
  bool execute(std::string_view bytes);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto
