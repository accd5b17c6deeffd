#pragma once

#include <chrono>
#include <system_error>

#include <asio/awaitable.hpp>

#include "https/RequestContext.hpp"
#include "platform/Bytes.hpp"

namespace velto {

// One item of a connection's request stream.
struct InboundPart {
  enum class Kind {
    head,    // a request head
    body,    // a chunk of the current request's body
    end,     // the end of the current request
    ended,   // the peer closed: nothing more will come
    failed,  // the connection broke, timed out or sent what cannot be parsed (`error`)
  };
  Kind kind = Kind::ended;
  RequestHead head;
  Bytes body;
  std::error_code error;
};

// The request parts of one connection, in arrival order. The connection loop, the route table,
// the handlers and the body readers all take from the one stream of their connection.
class Inbound {
 public:
  virtual ~Inbound() = default;
  // The next part. Once `ended` or `failed` comes, every later call answers the same.
  virtual asio::awaitable<InboundPart> next() = 0;
  // Takes back the buffer of a body part that its reader has done with, to fill it again.
  virtual void recycle(Bytes&& buffer) { Bytes dropped = std::move(buffer); }
  // The current request's body must have ended by `until`, however steadily it comes; past it
  // the stream fails as a silent peer's does. The next request head lifts the limit.
  virtual void limitBodyTime(std::chrono::steady_clock::time_point until) { (void)until; }
  // The current request's body is being thrown away: it must end within the receiver's time
  // for that, however steadily it comes.
  virtual void limitDrainTime() {}
  // The current request's body is collected whole by a reader that counts what it holds:
  // nothing more of it is read ahead than the part that reader has yet to take, so that the
  // connection holds no uncounted copy of it. The next request head lifts the limit.
  virtual void limitReadAhead() {}
};

}  // namespace velto
