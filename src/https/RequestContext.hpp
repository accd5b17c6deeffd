#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "https/Channel.hpp"

namespace velto {

// One request head as parsed. Header values and the target are valid UTF-8: bytes that were
// not are replaced on arrival, so nothing downstream meets broken text.
struct RequestHead {
  std::string method;
  std::string target;
  int versionMajor = 1;
  int versionMinor = 1;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header; names match in any case.
  std::optional<std::string> header(std::string_view name) const;
  // HTTP/1.1 without "close" in "Connection", or HTTP/1.0 with "keep-alive" in it.
  bool asksKeepAlive() const;
};

// One request: its head and the connection that carries it.
struct RequestContext {
  RequestHead head;
  std::shared_ptr<Channel> channel;

  // The target without its query; nothing is percent-decoded.
  std::string path() const;
  // "Content-Length" as a signed 64-bit number: an optional sign and digits, nothing else.
  std::optional<std::int64_t> contentLength() const;
};

}  // namespace velto
