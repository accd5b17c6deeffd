#include "https/TLSStream.hpp"

#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/ssl/error.hpp>
#include <asio/this_coro.hpp>

#include "https/UseTuple.hpp"

namespace velto {
namespace {

// What one read of a busy connection may bring in: sixteen records of 16 KiB.
constexpr std::size_t largeBytes = 262'144;

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Large buffers let go by idle connections, kept by each event loop for its next busy one:
// a connection that takes file after file lets its buffer go between them.
constexpr std::size_t maxSpareLarge = 2;
std::vector<std::unique_ptr<std::uint8_t[]>>& spareLarge() {
  thread_local std::vector<std::unique_ptr<std::uint8_t[]>> spares;
  return spares;
}

}  // namespace

BIO_METHOD* TLSStream::socketMethod() {
  // Made once and kept for the life of the process, as OpenSSL's own methods are.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velto socket");
    if (!made || BIO_meth_set_read_ex(made, bioRead) != 1 || BIO_meth_set_write_ex(made, bioWrite) != 1 ||
        BIO_meth_set_ctrl(made, bioControl) != 1)
      throw std::bad_alloc();
    return made;
  }();
  return method;
}

int TLSStream::bioRead(BIO* bio, char* data, std::size_t size, std::size_t* done) {
  auto& transport = *static_cast<Transport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  *done = 0;
  if (transport.pendingSize == 0) {
    if (transport.ended || transport.readError != 0) return 0;
    if (transport.drained) {
      // Asking now would only learn that nothing came: wait for the socket first.
      BIO_set_retry_read(bio);
      return 0;
    }
    const auto got = transport.bulk ? receiveLarge(transport)
                                    : receive(transport, transport.small.data(), transport.small.size());
    if (got <= 0) {
      if (got < 0) BIO_set_retry_read(bio);
      return 0;
    }
  }
  const auto count = std::min(size, transport.pendingSize);
  std::memcpy(data, transport.pending, count);
  transport.pending += count;
  transport.pendingSize -= count;
  *done = count;
  return 1;
}

long TLSStream::receiveLarge(Transport& transport) {
  if (!transport.large && !spareLarge().empty()) {
    transport.large = std::move(spareLarge().back());
    spareLarge().pop_back();
  }
  // Not in the BIO's caller's way: OpenSSL cannot take an exception.
  if (!transport.large) transport.large.reset(new (std::nothrow) std::uint8_t[largeBytes]);
  if (!transport.large) {
    transport.readError = ENOMEM;
    return 0;
  }
  return receive(transport, transport.large.get(), largeBytes);
}

// Reads what the socket holds into `into`, up to `size` bytes, and makes it the pending bytes.
// Returns the count, 0 when nothing more will come (the peer closed or the socket failed),
// or -1 when the socket is empty for now.
long TLSStream::receive(Transport& transport, std::uint8_t* into, std::size_t size) {
  while (true) {
    const auto got = ::recv(transport.fd, into, size, MSG_DONTWAIT);
    if (got > 0) {
      transport.received += static_cast<std::uint64_t>(got);
      transport.pending = into;
      transport.pendingSize = static_cast<std::size_t>(got);
      transport.drained = static_cast<std::size_t>(got) < size;
      return got;
    }
    if (got == 0) {
      transport.ended = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (!wouldBlock(errno)) {
      transport.readError = errno;
      return 0;
    }
    transport.drained = true;
    return -1;
  }
}

int TLSStream::bioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* done) {
  auto& transport = *static_cast<Transport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  *done = 0;
  if (transport.writeError != 0) return 0;
  while (true) {
    const auto sent = ::send(transport.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      *done = static_cast<std::size_t>(sent);
      return 1;
    }
    if (errno == EINTR) continue;
    if (wouldBlock(errno)) BIO_set_retry_write(bio);
    else transport.writeError = errno;
    return 0;
  }
}

long TLSStream::bioControl(BIO*, int command, long, void*) {
  // Writes leave at once: there is nothing to flush.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

TLSStream::TLSStream(asio::ip::tcp::socket socket, SSL_CTX* context) : socket_(std::move(socket)) {
  transport_.fd = socket_.native_handle();
  ssl_ = SSL_new(context);
  BIO* bio = ssl_ ? BIO_new(socketMethod()) : nullptr;
  if (!bio) {
    SSL_free(ssl_);
    throw std::bad_alloc();
  }
  BIO_set_data(bio, &transport_);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_accept_state(ssl_);
  // OpenSSL keeps its record buffers for the connection's life: letting them go after each
  // record would cost a malloc and a free of 17 KiB per record and per answer.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TLSStream::~TLSStream() { SSL_free(ssl_); }

asio::awaitable<std::error_code> TLSStream::waitReadable() {
  // The wait reads what comes first itself: a wait that ends without bytes would cost the
  // read after it a system call that finds nothing.
  transport_.drained = false;
  const bool large = transport_.bulk && transport_.large;
  auto* into = large ? transport_.large.get() : transport_.small.data();
  const auto size = large ? largeBytes : transport_.small.size();
  auto [error, count] = co_await socket_.async_receive(asio::buffer(into, size), useTuple);
  if (error == asio::error::eof) {
    transport_.ended = true;
    co_return std::error_code{};
  }
  if (error) co_return error;
  transport_.received += count;
  transport_.pending = into;
  transport_.pendingSize = count;
  transport_.drained = count < size;
  co_return std::error_code{};
}

asio::awaitable<std::size_t> TLSStream::bytesAtHand() {
  transport_.bulk = true;
  while (true) {
    const auto atHand = static_cast<std::size_t>(SSL_pending(ssl_)) + transport_.pendingSize;
    if (atHand > 0 || transport_.ended || transport_.readError != 0) co_return atHand;
    if (transport_.drained) {
      if (co_await waitReadable()) co_return 0;
    } else {
      receiveLarge(transport_);  // bytes, the end, a failure, or an empty socket: each is kept
    }
  }
}

void TLSStream::releaseIdleBuffer() {
  if (transport_.pendingSize > 0 || !transport_.large) return;
  if (spareLarge().size() < maxSpareLarge) spareLarge().push_back(std::move(transport_.large));
  transport_.large.reset();
}

asio::awaitable<std::error_code> TLSStream::waitWritable(asio::cancellation_slot slot) {
  if (slot.is_connected()) {
    auto [error] = co_await socket_.async_wait(asio::socket_base::wait_write, asio::bind_cancellation_slot(slot, useTuple));
    co_return error;
  }
  auto [error] = co_await socket_.async_wait(asio::socket_base::wait_write, useTuple);
  co_return error;
}

asio::awaitable<std::error_code> TLSStream::waitFor(int sslError) {
  if (sslError == SSL_ERROR_WANT_READ) co_return co_await waitReadable();
  if (sslError == SSL_ERROR_WANT_WRITE) co_return co_await waitWritable({});
  co_return failure(sslError);
}

std::error_code TLSStream::failure(int sslError) const {
  if (sslError == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
  if (transport_.readError != 0) return {transport_.readError, std::system_category()};
  if (transport_.writeError != 0) return {transport_.writeError, std::system_category()};
  if (transport_.ended)
    return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0 ? std::error_code(asio::error::eof)
                                                                 : std::error_code(asio::ssl::error::stream_truncated);
  if (const auto code = ERR_get_error(); code != 0)
    return {static_cast<int>(code), asio::error::get_ssl_category()};
  if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE)
    return std::make_error_code(std::errc::protocol_error);  // a wait where none can be
  return asio::ssl::error::unspecified_system_error;
}

asio::awaitable<std::error_code> TLSStream::handshake(std::function<void()> heard) {
  co_await asio::this_coro::throw_if_cancelled(false);
  auto heardUpTo = transport_.received;
  while (true) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (heard && transport_.received != heardUpTo) {
      heardUpTo = transport_.received;
      heard();
    }
    if (result == 1) co_return std::error_code{};
    if (const auto error = co_await waitFor(SSL_get_error(ssl_, result))) co_return error;
  }
}

asio::awaitable<std::pair<std::error_code, std::size_t>> TLSStream::readSome(std::uint8_t* data, std::size_t size) {
  co_return co_await read(data, size, true);
}

asio::awaitable<std::pair<std::error_code, std::size_t>> TLSStream::readRecord(std::uint8_t* data, std::size_t size) {
  co_return co_await read(data, size, false);
}

asio::awaitable<std::pair<std::error_code, std::size_t>> TLSStream::read(std::uint8_t* data, std::size_t size, bool bulk) {
  transport_.bulk = bulk;
  std::size_t got = 0;
  // What other work on this thread left in OpenSSL's error queue would be taken for this
  // stream's failure; reads that succeed add nothing to it.
  ERR_clear_error();
  while (got < size) {
    std::size_t count = 0;
    if (SSL_read_ex(ssl_, data + got, size - got, &count) == 1) {
      got += count;
      if (!bulk) break;
      continue;
    }
    const int sslError = SSL_get_error(ssl_, 0);
    // Whatever stops the reading is taken up by the next call: OpenSSL and the transport
    // report a failure again, and the bytes already read go out first.
    if (got > 0) break;
    if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) co_return std::pair<std::error_code, std::size_t>{failure(sslError), 0};
    if (const auto error = co_await waitFor(sslError)) co_return std::pair<std::error_code, std::size_t>{error, 0};
    ERR_clear_error();  // other connections ran meanwhile
  }
  co_return std::pair<std::error_code, std::size_t>{std::error_code{}, got};
}

asio::awaitable<std::error_code> TLSStream::write(std::span<const asio::const_buffer> buffers,
                                                  asio::cancellation_slot slot) {
  ERR_clear_error();
  for (const auto& buffer : buffers) {
    const auto* data = static_cast<const std::uint8_t*>(buffer.data());
    std::size_t left = buffer.size();
    while (left > 0) {
      std::size_t count = 0;
      if (SSL_write_ex(ssl_, data, left, &count) == 1) {
        data += count;
        left -= count;
        continue;
      }
      const int sslError = SSL_get_error(ssl_, 0);
      // Only a full socket holds a write up; renegotiation is off, so no write waits to read.
      if (sslError != SSL_ERROR_WANT_WRITE) co_return failure(sslError);
      if (const auto error = co_await waitWritable(slot)) co_return error;
      ERR_clear_error();
    }
  }
  co_return std::error_code{};
}

asio::awaitable<void> TLSStream::shutdown() {
  co_await asio::this_coro::throw_if_cancelled(false);
  // What still comes before the peer's alert is dropped: no reason to hold 256 KiB for it.
  transport_.bulk = false;
  releaseIdleBuffer();
  while (true) {
    ERR_clear_error();
    int result = SSL_shutdown(ssl_);
    // 0: our alert is out; the second call goes on to the peer's.
    if (result == 0) result = SSL_shutdown(ssl_);
    if (result == 1) co_return;
    const int sslError = SSL_get_error(ssl_, result);
    if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) co_return;
    if (co_await waitFor(sslError)) co_return;
  }
}

}  // namespace velto
