#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

#include "server/Inbound.hpp"

namespace velto {

// Turns the bytes of one connection into request parts (head, body chunks, end), in order,
// however the bytes are cut. Requests that follow each other back to back come out one after
// the other.
class HTTPParser {
 public:
  explicit HTTPParser(std::size_t maxRequestHead);
  ~HTTPParser();
  HTTPParser(const HTTPParser&) = delete;
  HTTPParser& operator=(const HTTPParser&) = delete;

  // Appends the parts that the bytes complete. Returns false once the input cannot be parsed,
  // after appending a `failed` part (ConnectionError); nothing is parsed after that.
  bool feed(std::string_view bytes, std::deque<InboundPart>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto
