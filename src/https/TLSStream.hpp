#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

#include <openssl/types.h>

struct bio_method_st;

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/ip/tcp.hpp>

namespace velto {

// The server side of one TLS session over a TCP socket, driven by hand: one system call
// brings in up to 256 KiB of records, which OpenSSL then takes one by one from our buffer,
// and plaintext goes straight into the caller's buffer. (OpenSSL's own read-ahead would read
// as much, but moves what is left in its buffer to the front for every record.) Only when the
// socket has run dry does a read wait on the event loop, and that wait takes the first bytes
// that arrive, so no read comes back empty. The large buffer is held only while a body or
// other bulk data flows: an idle connection waits with a small one, and heads and the close
// are read through it.
//
// Errors are the ones asio's TLS stream reports: `asio::error::eof` after the peer's close
// alert, `asio::ssl::error::stream_truncated` for a connection that ended without one, the
// socket's error, or OpenSSL's (in asio's SSL category). Everything runs on the socket's
// executor; one read and one write may be under way at the same time.
class TLSStream {
 public:
  TLSStream(asio::ip::tcp::socket socket, SSL_CTX* context);
  ~TLSStream();
  TLSStream(const TLSStream&) = delete;
  TLSStream& operator=(const TLSStream&) = delete;

  asio::ip::tcp::socket& socket() { return socket_; }

  // Shakes hands as the server; cancelled through the awaiting coroutine. `heard` runs each
  // time bytes of the peer's have come meanwhile: the handshake moves.
  asio::awaitable<std::error_code> handshake(std::function<void()> heard = {});
  // Reads at least one byte of plaintext, then as many more as are at hand without waiting,
  // up to `size`. A failure that comes after some bytes is reported by the next call.
  // Cancelled through the awaiting coroutine. Bytes are written into `data` only after the
  // last wait, right before it returns.
  asio::awaitable<std::pair<std::error_code, std::size_t>> readSome(std::uint8_t* data, std::size_t size);
  // The same, but stops after the plaintext of one record and reads the socket through the
  // small buffer: for request heads, where what follows may be a body nobody reads.
  asio::awaitable<std::pair<std::error_code, std::size_t>> readRecord(std::uint8_t* data, std::size_t size);
  // Waits until bytes have come (or the stream has ended), then tells how many bytes of
  // plaintext a read may get at most without waiting: a size for the buffer to read into.
  // 0 when the stream ended or failed, which the next read reports. Cancelled through the
  // awaiting coroutine.
  asio::awaitable<std::size_t> bytesAtHand();
  // Writes every byte; a wait for room in the socket ends early when `slot` is cancelled.
  asio::awaitable<std::error_code> write(std::span<const asio::const_buffer> buffers, asio::cancellation_slot slot);
  // Sends the close alert and waits for the peer's, dropping what comes before it through the
  // small buffer; cancelled through the awaiting coroutine.
  asio::awaitable<void> shutdown();
  // Lets the large read buffer go unless it still holds bytes: the connection goes idle.
  void releaseIdleBuffer();

 private:
  // What the socket BIO works on; its callbacks reach it through the BIO's data pointer.
  struct Transport {
    int fd = -1;
    // Bytes read from the socket that OpenSSL has not taken yet: in `large` while data flows,
    // else in `small`, which a wait of an idle connection reads into.
    std::unique_ptr<std::uint8_t[]> large;
    std::array<std::uint8_t, 2048> small{};
    const std::uint8_t* pending = nullptr;
    std::size_t pendingSize = 0;
    // Whether reads may bring in up to 256 KiB: only while a body or other bulk data flows.
    bool bulk = false;
    // The last read got less than it asked for: the socket is empty until the next wait.
    bool drained = false;
    bool ended = false;  // the peer closed the TCP stream
    std::uint64_t received = 0;  // bytes read from the socket so far
    int readError = 0;
    int writeError = 0;
  };

  static bio_method_st* socketMethod();
  static int bioRead(BIO* bio, char* data, std::size_t size, std::size_t* done);
  static long receive(Transport& transport, std::uint8_t* into, std::size_t size);
  static long receiveLarge(Transport& transport);
  static int bioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* done);
  static long bioControl(BIO* bio, int command, long number, void* pointer);

  asio::awaitable<std::pair<std::error_code, std::size_t>> read(std::uint8_t* data, std::size_t size, bool bulk);
  asio::awaitable<std::error_code> waitReadable();
  asio::awaitable<std::error_code> waitWritable(asio::cancellation_slot slot);
  // Waits for what the failed call `sslError` asks for; an error when it was no wait.
  asio::awaitable<std::error_code> waitFor(int sslError);
  std::error_code failure(int sslError) const;

  asio::ip::tcp::socket socket_;
  Transport transport_;
  SSL* ssl_ = nullptr;
};

}  // namespace velto
