#pragma once

// A raw TLS client for the receiver's tests: it sends exactly the bytes it is given and reads
// exactly what comes back, so tests control keep-alive, pipelining, partial bodies and
// disconnects and can compare answers byte for byte.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "kit/Json.hpp"
#include "platform/Bytes.hpp"

namespace velto::testing {

using namespace std::chrono_literals;

// One response as it came over the wire.
struct HTTPReply {
  int status = 0;
  std::string head;  // status line and header lines, up to and including the blank line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  // The body's JSON; null when it is not JSON.
  Json json() const;
  // The "error" member of an error answer; empty when there is none.
  std::string error() const;
};

// The bytes of one request. `headers` are sent in order, after "Host"; a "Content-Length" for
// `body` is added unless `headers` name one or `contentLength` says otherwise.
std::string httpRequest(std::string_view method, std::string_view target,
                        const std::vector<std::pair<std::string, std::string>>& headers = {},
                        std::string_view body = {}, std::optional<std::int64_t> contentLength = std::nullopt);

// A TCP connection to the numeric address `host`, sent from `source` (an address of this
// machine; empty: the system's choice); throws std::runtime_error when it cannot be made.
int connectTCP(const std::string& host, std::uint16_t port, const std::string& source = {});

class TLSTestClient {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    // The address to send from (127.0.0.2, ...: another device, as the receiver sees it);
    // empty: the system's choice.
    std::string source{};
    std::vector<std::string> alpn{"http/1.1"};
    int minVersion = 0;  // TLS1_2_VERSION, ...; 0 leaves OpenSSL's default
    int maxVersion = 0;
  };

  // Connects and shakes hands; throws std::runtime_error when either fails.
  explicit TLSTestClient(std::uint16_t port, Options options);
  explicit TLSTestClient(std::uint16_t port) : TLSTestClient(port, Options{}) {}
  ~TLSTestClient();
  TLSTestClient(const TLSTestClient&) = delete;
  TLSTestClient& operator=(const TLSTestClient&) = delete;

  // Whether a TLS handshake with these options succeeds.
  static bool handshakes(std::uint16_t port, Options options);

  std::string alpn() const;
  int protocolVersion() const;
  Bytes peerCertificate() const;

  // Sends the bytes; false when the connection is gone.
  bool send(std::string_view bytes);
  // Reads one whole response; none when the connection closes or the time runs out first.
  // An answer to HEAD has no body, whatever its "Content-Length" says.
  std::optional<HTTPReply> read(std::chrono::milliseconds timeout = 10s, bool headRequest = false);
  // Sends a request and reads its answer.
  std::optional<HTTPReply> roundTrip(std::string_view request, std::chrono::milliseconds timeout = 10s);
  // Waits until the server closes the connection: true when it closes without sending any more
  // bytes within the time, false when bytes arrive or the time runs out.
  bool closedByPeer(std::chrono::milliseconds timeout = 10s);
  // Bytes received but not read as a response.
  const std::string& pending() const { return inbox_; }

  // Ends the connection with a TLS close alert; `abort` drops the socket at once instead.
  void close(bool abort = false);

 private:
  // Reads more bytes into the inbox; false when the connection closed or the time ran out.
  bool receive(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string inbox_;
  bool closed_ = false;
};

}  // namespace velto::testing
