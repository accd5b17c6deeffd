#include "https/Connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ssl/error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "https/ConnectionError.hpp"
#include "https/PeerCloseWatch.hpp"
#include "https/UseTuple.hpp"
#include "platform/Ascii.hpp"
#include "platform/FileDescriptor.hpp"

namespace velto {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// Parsed parts that may wait unread: reading the socket pauses at `highWatermark` parts or
// `highWatermarkBytes` of body, and resumes once fewer than `lowWatermark` parts wait, so a
// slow handler slows the peer down.
constexpr std::size_t highWatermark = 10;
constexpr std::size_t lowWatermark = 2;
constexpr std::size_t highWatermarkBytes = 1'048'576;
// Request heads and bodies of unannounced length are read in pieces of this size, body bytes
// of an announced length straight into their own buffers of up to `bodyPieceBytes`: large
// enough for few system calls per megabyte, small enough that an upload's progress, reported
// once 512 KiB more have come, moves in steps near that size.
constexpr std::size_t readSize = 65'536;
constexpr std::size_t bodyPieceBytes = 131'072;
// Body buffers given back, kept by each event loop for the next pieces of its connections.
constexpr std::size_t maxSpareBodies = 8;
// An answer this small goes out with its head in one TLS record.
constexpr std::size_t inlineBodyBytes = 16'384;
// Files and large bodies leave in pieces of this size, each of which must get through in time.
constexpr std::size_t responsePieceBytes = 262'144;

constexpr std::string_view badRequestAnswer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view continueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

// Operations raced against a deadline are built as named values before they are awaited:
// GCC 12 mishandles temporaries built inside a co_await expression.

// Waits on a timer used as a condition variable until it is woken (or cancelled). A timer that
// never expires costs no system call, unlike one that is set to a deadline for each wait.
asio::awaitable<void> waitForNotice(asio::steady_timer& timer) {
  timer.expires_at(Clock::time_point::max());
  co_await timer.async_wait(useTuple);
}

// What the reader of each event loop reads request heads into. It is filled and parsed with
// no wait in between (the TLS stream writes into it only after its last wait), so the
// connections of one loop can share it, and an idle connection holds no read buffer.
std::vector<std::uint8_t>& headScratch() {
  thread_local std::vector<std::uint8_t> scratch(readSize);
  return scratch;
}

std::vector<Bytes>& spareBodies() {
  thread_local std::vector<Bytes> spares;
  return spares;
}

asio::awaitable<bool> isCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// A request that asks for "100 Continue" before it sends its body (RFC 9110, 10.1.1).
bool expectsContinue(const RequestHead& head) {
  if (head.versionMajor != 1 || head.versionMinor < 1) return false;
  const auto expect = head.header("Expect");
  return expect && Ascii::equalsIgnoringCase(*expect, "100-continue");
}

std::string responseHead(const HTTPResponse& response, std::int64_t length, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  head += HTTPResponse::reasonPhrase(response.status);
  head += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (length > 0) head += "Content-Type: " + response.contentType + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> tls,
                       const ListenerOptions& options, EventLoopGroup::Lease loop)
    : loop_(std::move(loop)),
      tls_(std::move(tls)),
      stream_(std::move(socket), tls_->native_handle()),
      options_(options),
      parser_(HTTPParser::Limits{options.maxRequestHead, options.maxRequestHeaderLines, options.maxRequestLine,
                                 options.maxChunkExtensionBytes}),
      partsReady_(stream_.socket().get_executor()),
      roomReady_(stream_.socket().get_executor()),
      readerFinished_(stream_.socket().get_executor()),
      watchdog_(stream_.socket().get_executor()) {
  std::error_code error;
  auto address = stream_.socket().remote_endpoint(error).address();
  if (!error) {
    // An IPv4 peer reaching a dual-stack socket is named as IPv4, whichever way it came.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    peerAddress_ = address.to_string();
    peerHost_ = HostKey::of(address);
  }
}

Connection::~Connection() = default;

bool Connection::tryBusy() {
  auto state = state_.load(std::memory_order_acquire);
  do {
    if ((state & closingBit) != 0) return false;
  } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel));
  return true;
}

bool Connection::claimToClose(bool evenBusy) {
  auto state = state_.load(std::memory_order_acquire);
  do {
    if ((state & closingBit) != 0) return true;
    if (!evenBusy && state != 0) return false;
  } while (!state_.compare_exchange_weak(state, state | closingBit, std::memory_order_acq_rel));
  return true;
}

Connection::Clock::duration Connection::idle() const {
  return std::chrono::duration_cast<Clock::duration>(options_.idleTimeout);
}

asio::awaitable<void> Connection::run(Router router) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto self = shared_from_this();
  try {
    // A connection cancelled before this began (the receiver stopping as it was accepted)
    // had no wait yet that could hear it.
    if (stopRequested_) throw std::system_error(asio::error::operation_aborted);
    asio::steady_timer deadline(executor());
    deadline.expires_after(std::chrono::duration_cast<Clock::duration>(std::min(options_.handshakeTimeout, options_.idleTimeout)));
    auto handshake = stream_.handshake([this] { touch(); }) || deadline.async_wait(useTuple);
    auto shake = co_await std::move(handshake);
    handshakeOver_.store(true, std::memory_order_release);
    if (shake.index() == 0 && !std::get<0>(shake) && !stopRequested_) {
      handshakeDone_ = true;
      readerRunning_ = true;
      asio::co_spawn(executor(), readLoop(),
                     asio::bind_cancellation_slot(readerStop_.slot(), [self](std::exception_ptr) {
                       self->readerRunning_ = false;
                       self->notify(self->readerFinished_);
                     }));
      co_await serve(router);
    } else {
      broken_ = true;
    }
  } catch (...) {
    // A failing handler ends its connection only.
    broken_ = !handshakeDone_ || broken_;
  }
  handshakeOver_.store(true, std::memory_order_release);
  try {
    co_await close();
  } catch (...) {
  }
}

asio::awaitable<void> Connection::serve(Router& router) {
  while (!stopRequested_ && !co_await isCancelled()) {
    InboundPart part = co_await next();
    switch (part.kind) {
      case InboundPart::Kind::body:
        limitDrainTime();
        continue;  // the unread rest of a request that was answered already
      case InboundPart::Kind::end:
        continue;
      case InboundPart::Kind::ended:
        co_return;
      case InboundPart::Kind::failed:
        if (part.error == ConnectionError::requestHeadTooLarge && headRefused_) headRefused_();
        if (part.error == ConnectionError::malformedRequest || part.error == ConnectionError::requestHeadTooLarge) {
          const std::vector<asio::const_buffer> answer{asio::buffer(badRequestAnswer)};
          co_await send(answer);
        }
        co_return;
      case InboundPart::Kind::head:
        break;
    }
    RequestContext context{std::move(part.head), shared_from_this()};
    RouteOutcome outcome = co_await router(context, *this);
    stopWatchingForClose();
    // A final answer ends the chance of "100 Continue". A peer that waited for it sends no
    // body now, so none can be read away: such a connection cannot serve another request.
    const bool bodyWithheld = continuePending_ && inRequest_;
    continuePending_ = false;
    // One claimed to close for others answers its request and goes.
    const bool keepAlive = context.head.asksKeepAlive() && outcome.keepAlive && !bodyWithheld && !isClosing();
    const auto error = co_await write(outcome.response, keepAlive, context.head.method != "HEAD");
    if (outcome.afterWrite) co_await outcome.afterWrite(!error);
    if (error || !keepAlive) co_return;
  }
}

asio::awaitable<InboundPart> Connection::next() {
  // A connection closed for others stops at once, whatever it was reading: a body that keeps
  // coming must not keep it alive past its bound.
  if (stopRequested_) co_return stopped();
  if (!inRequest_ && parts_.empty() && !wantsHead_) {
    wantsHead_ = true;
    notify(roomReady_);
  }
  if (inRequest_ && bodyAskedFor_ != headsTaken_) {
    bodyAskedFor_ = headsTaken_;
    notify(roomReady_);
  }
  // A body past its deadline ends the connection however steadily it came.
  if (inRequest_ && bodyDeadline_ && Clock::now() >= *bodyDeadline_ && !terminal_) {
    broken_ = true;
    terminal_ = InboundPart{InboundPart::Kind::failed, {}, {}, ConnectionError::idleTimeout};
    parts_.clear();
    queuedBodyBytes_ = 0;
  }
  while (parts_.empty() && !terminal_) {
    if (continuePending_) {
      // The handler reads the body: the peer may send it now.
      continuePending_ = false;
      if (const auto error = co_await sendContinue())
        terminal_ = InboundPart{InboundPart::Kind::failed, {}, {}, error};
      continue;
    }
    // A head must be complete within the idle time from the moment it is awaited; a body must
    // move on within the idle time of each wait.
    if (!inRequest_ && !headDeadline_) headDeadline_ = Clock::now() + idle();
    auto deadline = inRequest_ ? Clock::now() + idle() : *headDeadline_;
    if (inRequest_ && bodyDeadline_) deadline = std::min(deadline, *bodyDeadline_);
    watchdog_.watchWait(deadline, [this] { notify(partsReady_); });
    co_await waitForNotice(partsReady_);
    watchdog_.done();
    if (!parts_.empty() || terminal_) break;
    if (stopRequested_ || co_await isCancelled()) {
      terminal_ = InboundPart{InboundPart::Kind::failed, {}, {}, asio::error::operation_aborted};
    } else if (Clock::now() >= deadline) {
      broken_ = true;
      terminal_ = InboundPart{InboundPart::Kind::failed, {}, {}, ConnectionError::idleTimeout};
    }
  }
  if (stopRequested_) co_return stopped();
  if (parts_.empty()) co_return *terminal_;
  InboundPart part = std::move(parts_.front());
  parts_.pop_front();
  queuedBodyBytes_ -= part.body.size();
  if (hasRoom()) notify(roomReady_);
  if (part.kind == InboundPart::Kind::head) {
    ++headsTaken_;
    wantsHead_ = false;
    inRequest_ = true;
    headDeadline_.reset();
    bodyDeadline_.reset();
    readAheadLimited_ = false;
    continuePending_ = expectsContinue(part.head);
  } else {
    continuePending_ = false;  // the body comes, or the request is over
    if (part.kind == InboundPart::Kind::end) inRequest_ = false;
  }
  co_return part;
}

InboundPart Connection::stopped() {
  if (!terminal_ || terminal_->kind != InboundPart::Kind::failed)
    terminal_ = InboundPart{InboundPart::Kind::failed, {}, {}, asio::error::operation_aborted};
  for (auto& part : parts_) recycle(std::move(part.body));
  parts_.clear();
  queuedBodyBytes_ = 0;
  return *terminal_;
}

void Connection::limitDrainTime() {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(options_.drainTimeout);
  if (!bodyDeadline_ || until < *bodyDeadline_) bodyDeadline_ = until;
}

void Connection::recycle(Bytes&& buffer) {
  auto& spares = spareBodies();
  if (spares.size() < maxSpareBodies && buffer.capacity() >= readSize) spares.push_back(std::move(buffer));
}

Bytes Connection::spareBody() {
  auto& spares = spareBodies();
  if (spares.empty()) return {};
  Bytes spare = std::move(spares.back());
  spares.pop_back();
  return spare;
}

bool Connection::full() const { return parts_.size() >= highWatermark || queuedBodyBytes_ >= readAheadBytes(); }

bool Connection::hasRoom() const { return parts_.size() < lowWatermark && queuedBodyBytes_ < readAheadBytes(); }

std::size_t Connection::readAheadBytes() const { return readAheadLimited_ ? 1 : highWatermarkBytes; }

asio::awaitable<void> Connection::readLoop() {
  co_await asio::this_coro::throw_if_cancelled(false);
  while (!stopping_) {
    if (full()) {
      while (!hasRoom() && !stopping_) co_await waitForNotice(roomReady_);
      if (stopping_) break;
    }
    // A body waits in the socket until its handler asks: a request refused on its head alone
    // (an offer flood's) costs no body read ahead.
    while (bodyUnasked() && !stopping_) co_await waitForNotice(roomReady_);
    if (stopping_) break;
    // Parts may be taken while the read waits: count only those that it adds.
    std::size_t before = 0;
    std::error_code error;
    bool parsed = true;
    if (parser_.paused()) {
      // The next request is let in once the loop has answered this one and asks for it; what
      // came after it meanwhile stays in the socket.
      if (!wantsHead_) {
        co_await waitForNotice(roomReady_);
        continue;
      }
      before = parts_.size();
      parsed = parser_.resume(parts_);
    } else if (const auto awaited = parser_.bodyBytesAwaited(); awaited > 0) {
      // Body bytes are read into the buffer that becomes their part: from there the handler
      // writes them on without a copy of ours.
      // Sized by what has come, so that little of a buffer is cleared only to be left unused.
      const auto atHand = co_await stream_.bytesAtHand();
      if (stopping_) break;
      Bytes piece = spareBody();
      piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>({awaited, bodyPieceBytes, std::max<std::size_t>(atHand, 1)})));
      auto [readError, count] = co_await stream_.readSome(piece.data(), piece.size());
      if (stopping_) break;
      error = readError;
      piece.resize(count);
      before = parts_.size();
      if (!error) parsed = parser_.feed(std::move(piece), parts_);
    } else {
      // Between requests a connection keeps no buffer beyond what it is reading.
      stream_.releaseIdleBuffer();
      auto& scratch = headScratch();
      // Between requests a record at a time: a head's bytes may be followed by a body that
      // only its handler decides to read. A body of unannounced length flows as it comes.
      auto reading = readerInRequest_ ? stream_.readSome(scratch.data(), scratch.size())
                                      : stream_.readRecord(scratch.data(), scratch.size());
      auto [readError, count] = co_await std::move(reading);
      if (stopping_) break;
      error = readError;
      before = parts_.size();
      if (!error) parsed = parser_.feed(std::string_view(reinterpret_cast<const char*>(scratch.data()), count), parts_);
    }
    if (!error) touch();
    if (error) {
      InboundPart end;
      if (error == asio::error::eof) {
        peerClosed_ = true;  // the peer's close alert
      } else if (error == asio::ssl::error::stream_truncated) {
        broken_ = true;  // closed without the alert: the stream ended all the same
      } else {
        broken_ = true;
        end.kind = InboundPart::Kind::failed;
        end.error = error;
      }
      terminal_ = std::move(end);
      notify(partsReady_);
      markClosed();
      break;
    }
    for (auto i = before; i < parts_.size(); ++i) {
      queuedBodyBytes_ += parts_[i].body.size();
      if (parts_[i].kind == InboundPart::Kind::head) {
        ++headsRead_;
        readerInRequest_ = true;
        // The loop asked for this one: the next waits until it asks again.
        wantsHead_ = false;
      } else if (parts_[i].kind == InboundPart::Kind::end) {
        readerInRequest_ = false;
      }
    }
    if (!parsed) terminal_ = parts_.back();
    notify(partsReady_);
    if (!parsed) break;
  }
}

asio::awaitable<std::error_code> Connection::write(const HTTPResponse& response, bool keepAlive, bool withBody) {
  const std::int64_t length = response.file ? response.fileSize : static_cast<std::int64_t>(response.body.size());
  std::string head = responseHead(response, length, keepAlive);
  std::vector<asio::const_buffer> buffers{asio::buffer(head)};
  if (!response.file || !withBody) {
    if (withBody && !response.body.empty()) {
      if (response.body.size() <= inlineBodyBytes) {
        head.append(response.body.begin(), response.body.end());
        buffers.front() = asio::buffer(head);
      } else {
        buffers.push_back(asio::buffer(response.body));
      }
    }
    co_return co_await send(buffers);
  }

  FileDescriptor file(::open(response.file->c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) co_return std::error_code(errno, std::generic_category());
  std::vector<std::uint8_t> chunk;
  bool headSent = false;
  std::int64_t remaining = response.fileSize;
  while (remaining > 0) {
    chunk.resize(static_cast<std::size_t>(std::min<std::int64_t>(remaining, responsePieceBytes)));
    ssize_t got = 0;
    do {
      got = ::read(file.get(), chunk.data(), chunk.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) co_return std::error_code(errno, std::generic_category());
    if (got == 0) co_return std::make_error_code(std::errc::io_error);  // the file is shorter than announced
    buffers.clear();
    if (!headSent) buffers.push_back(asio::buffer(head));
    buffers.push_back(asio::buffer(chunk.data(), static_cast<std::size_t>(got)));
    if (const auto error = co_await send(buffers)) co_return error;
    headSent = true;
    remaining -= got;
  }
  if (headSent) co_return std::error_code{};
  buffers.assign(1, asio::buffer(head));
  co_return co_await send(buffers);
}

asio::awaitable<std::error_code> Connection::send(const std::vector<asio::const_buffer>& buffers) {
  // Cut into pieces so that a slow peer gets the idle time for each piece, not for the whole.
  std::vector<asio::const_buffer> piece;
  std::size_t pieceSize = 0;
  for (asio::const_buffer rest : buffers) {
    while (rest.size() > 0) {
      const auto take = std::min(rest.size(), responsePieceBytes - pieceSize);
      piece.push_back(asio::buffer(rest.data(), take));
      pieceSize += take;
      rest += take;
      if (pieceSize < responsePieceBytes) continue;
      if (const auto error = co_await sendPiece(piece)) co_return error;
      piece.clear();
      pieceSize = 0;
    }
  }
  if (!piece.empty()) co_return co_await sendPiece(piece);
  co_return std::error_code{};
}

asio::awaitable<std::error_code> Connection::sendPiece(const std::vector<asio::const_buffer>& piece) {
  if (stopRequested_) co_return asio::error::operation_aborted;
  watchdog_.watchOperation(Clock::now() + idle());
  auto error = co_await stream_.write(piece, watchdog_.slot());
  watchdog_.done();
  if (watchdog_.expired()) error = ConnectionError::idleTimeout;
  if (error) broken_ = true;
  else touch();
  co_return error;
}

asio::awaitable<std::error_code> Connection::sendContinue() {
  const std::vector<asio::const_buffer> answer{asio::buffer(continueAnswer)};
  co_return co_await send(answer);
}

asio::awaitable<void> Connection::stopReader() {
  stopping_ = true;
  if (!readerRunning_) co_return;
  readerStop_.emit(asio::cancellation_type::terminal);
  notify(roomReady_);
  while (readerRunning_) co_await waitForNotice(readerFinished_);
}

asio::awaitable<void> Connection::close() {
  state_.fetch_or(closingBit, std::memory_order_acq_rel);
  stopWatchingForClose();
  co_await stopReader();
  // What was read ahead and never taken goes now, not once the close is over: a peer whose
  // large body was refused midway may go on sending it until the close times out.
  for (auto& part : parts_) recycle(std::move(part.body));
  parts_.clear();
  queuedBodyBytes_ = 0;
  watchdog_.stop();
  // A stopped receiver does not wait for what the peer still has to say.
  if (stopRequested_) broken_ = true;
  if (handshakeDone_ && !broken_) {
    asio::steady_timer deadline(executor());
    deadline.expires_after(std::chrono::duration_cast<Clock::duration>(options_.closeTimeout));
    auto closing = stream_.shutdown() || deadline.async_wait(useTuple);
    co_await std::move(closing);
  }
  std::error_code ignored;
  if (!broken_ && !peerClosed_) {
    socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    co_await linger();
  }
  socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket().close(ignored);
  markClosed();
}

asio::awaitable<void> Connection::linger() {
  // Reads the raw socket until the peer closes it or the time is up. The bytes are dropped, so
  // every connection of this loop drops them into the same buffer.
  thread_local std::vector<char> sink(readSize);
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(options_.lingerTimeout);
  while (Clock::now() < until) {
    asio::steady_timer deadline(executor());
    deadline.expires_at(until);
    auto reading = socket().async_read_some(asio::buffer(sink), useTuple) || deadline.async_wait(useTuple);
    auto result = co_await std::move(reading);
    if (result.index() != 0 || std::get<0>(std::get<0>(result))) break;
  }
}

void Connection::whenClosed(std::function<void()> callback) {
  bool open = false;
  {
    std::lock_guard guard(closeLock_);
    open = !closed_;
    if (open) closeCallbacks_.push_back(std::move(callback));
  }
  if (!open) {
    callback();
    return;
  }
  // Outside the lock: on the connection's own thread the watch begins at once.
  asio::dispatch(executor(), [self = shared_from_this()] { self->watchForClose(); });
}

void Connection::watchForClose() {
  if (closeWatch_ || stopping_) return;
  {
    std::lock_guard guard(closeLock_);
    if (closed_) return;
  }
  auto watch = std::make_shared<asio::cancellation_signal>();
  closeWatch_ = watch;
  asio::co_spawn(executor(), PeerCloseWatch::wait(socket()),
                 asio::bind_cancellation_slot(watch->slot(), [self = shared_from_this(), watch](std::exception_ptr, bool gone) {
                   if (self->closeWatch_ == watch) self->closeWatch_.reset();
                   if (gone) self->markClosed();
                 }));
}

void Connection::stopWatchingForClose() {
  if (const auto watch = std::exchange(closeWatch_, nullptr)) watch->emit(asio::cancellation_type::terminal);
}

void Connection::markClosed() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard guard(closeLock_);
    if (closed_) return;
    closed_ = true;
    callbacks.swap(closeCallbacks_);
  }
  for (auto& callback : callbacks) callback();
}

}  // namespace velto
