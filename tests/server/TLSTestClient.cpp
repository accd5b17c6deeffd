/*
 * Gives the tests a blocking TLS client that speaks just enough HTTP/1.1 to drive the receiver.
 * The constructor opens the TCP connection and completes the handshake or throws, so an existing
 * client starts out connected. Requests are put together as text and written by `send`; `receive`
 * appends decrypted bytes to one inbox, from which `read` cuts one reply at a time. Bytes beyond
 * that reply stay there for the next call. Timeouts are turned into a deadline that all the waits
 * of a call share.
 */
#include "TLSTestClient.hpp"
#include "platform/Ascii.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace velto::testing {
namespace {

// A numeric address and port as a socket address; its length, 0 when the text is no address.
socklen_t socketAddress(const std::string& host, std::uint16_t port, sockaddr_storage& address) {
  // Both views lie over the same zeroed storage, so fields not set below, such as the IPv6 scope,
  // stay zero.
  address = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return sizeof(sockaddr_in);
  }
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

}  // namespace

// The caller owns the returned descriptor and must close it. Every failure throws
// `std::runtime_error`, and a socket already opened is closed first.
int connectTCP(const std::string& host, std::uint16_t port, const std::string& source) {
  // A write to a connection that the server closed must fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  sockaddr_storage address{};
  const socklen_t length = socketAddress(host, port, address);
  if (length == 0) throw std::runtime_error("not a numeric address: " + host);
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (!source.empty()) {
    // Another address of the loopback network (127.0.0.2, ...): another device, as the receiver sees it.
    sockaddr_storage from{};
    // Port 0 fixes only the source address and leaves the source port to the system.
    const socklen_t fromLength = socketAddress(source, 0, from);
    if (fromLength == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot send from " + source);
    }
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed: " + std::string(std::strerror(errno)));
  }
  // Small writes go out at once instead of waiting for the acknowledgement of earlier ones.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// When a header is repeated, the first one counts.
std::optional<std::string> HTTPReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (Ascii::equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

Json HTTPReply::json() const { return json::parse(body).value_or(Json()); }

// Empty for a body that is not JSON, is no object or has no error text, so a successful answer
// compares equal to "".
std::string HTTPReply::error() const {
  const auto value = json();
  if (value.is_object() && value.contains("error") && value["error"].is_string()) return value["error"];
  return {};
}

// `contentLength` may differ from the body's real size: "abc" with 10 announces ten bytes and
// sends three, which leaves the receiver waiting for the rest. A length or transfer encoding among
// the headers is sent as given, and none is added.
std::string httpRequest(std::string_view method, std::string_view target,
                        const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body,
                        std::optional<std::int64_t> contentLength) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: peer\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : headers) {
    hasLength = hasLength || Ascii::equalsIgnoringCase(name, "Content-Length") || Ascii::equalsIgnoringCase(name, "Transfer-Encoding");
    out += name + ": " + value + "\r\n";
  }
  if (!hasLength && (contentLength || !body.empty()))
    out += "Content-Length: " + std::to_string(contentLength.value_or(static_cast<std::int64_t>(body.size()))) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

TLSTestClient::TLSTestClient(std::uint16_t port, Options options) {
  fd_ = connectTCP(options.host, port, options.source);
  context_ = SSL_CTX_new(TLS_client_method());
  if (options.minVersion) SSL_CTX_set_min_proto_version(context_, options.minVersion);
  if (options.maxVersion) SSL_CTX_set_max_proto_version(context_, options.maxVersion);
  // Old protocol versions need the lowest security level to be offered at all.
  if (options.maxVersion && options.maxVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(context_, 0);
  std::string protocols;
  // ALPN wants each name behind a byte with its length: "http/1.1" becomes 0x08 and then the eight
  // characters. A name must therefore have 1 to 255 bytes.
  for (const auto& name : options.alpn) protocols += static_cast<char>(name.size()) + name;
  if (!protocols.empty())
    SSL_CTX_set_alpn_protos(context_, reinterpret_cast<const unsigned char*>(protocols.data()),
                            static_cast<unsigned int>(protocols.size()));
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  // A constructor that throws gets no destructor call, so everything made so far is released here.
  if (SSL_connect(ssl_) != 1) {
    ERR_clear_error();
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
    throw std::runtime_error("TLS handshake failed");
  }
}

// `SSL_set_fd` does not pass on ownership of the descriptor, so it is closed separately. After
// `close` it is -1 and is not closed twice.
TLSTestClient::~TLSTestClient() {
  if (ssl_) SSL_free(ssl_);
  if (context_) SSL_CTX_free(context_);
  if (fd_ >= 0) ::close(fd_);
}

// Also false when the TCP connection fails, since that throws the same type.
bool TLSTestClient::handshakes(std::uint16_t port, Options options) {
  try {
    TLSTestClient client(port, std::move(options));
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string TLSTestClient::alpn() const {
  const unsigned char* data = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl_, &data, &length);
  return std::string(reinterpret_cast<const char*>(data), length);
}

int TLSTestClient::protocolVersion() const { return SSL_version(ssl_); }

Bytes TLSTestClient::peerCertificate() const {
  // This call takes a reference of its own, which `X509_free` gives back. With a null `der`,
  // `i2d_X509` allocates the buffer, hence the `OPENSSL_free`.
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (!certificate) return {};
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  Bytes out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  X509_free(certificate);
  return out;
}

// `SSL_write` takes an int, so long input goes out in pieces of at most 2^30 bytes. After false, a
// part may already have been sent.
bool TLSTestClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)));
    if (written <= 0) {
      ERR_clear_error();
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// True means "go on", not that data came. False means either that the time ran out or that the
// connection ended; `closed_` tells the two apart.
bool TLSTestClient::receive(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return false;
  // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling for them
  // could wait in vain.
  if (SSL_pending(ssl_) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) return false;
  }
  char buffer[65536];
  const int got = SSL_read(ssl_, buffer, sizeof buffer);
  if (got > 0) {
    inbox_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  const int reason = SSL_get_error(ssl_, got);
  ERR_clear_error();
  // A TLS record may carry no application data (a session ticket): that is no close.
  if (reason == SSL_ERROR_WANT_READ) return true;
  closed_ = true;
  return false;
}

// On a timeout the inbox keeps what came, and a later call can carry on from there.
std::optional<HTTPReply> TLSTestClient::read(std::chrono::milliseconds timeout, bool headRequest) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t headEnd;
  while ((headEnd = inbox_.find("\r\n\r\n")) == std::string::npos)
    if (!receive(deadline)) return std::nullopt;
  HTTPReply reply;
  reply.head = inbox_.substr(0, headEnd + 4);
  std::string_view lines(reply.head);
  const auto statusEnd = lines.find("\r\n");
  const auto statusLine = lines.substr(0, statusEnd);
  const auto firstSpace = statusLine.find(' ');
  // In "HTTP/1.1 405 ..." the first space is at index 8, so the code is the three characters from
  // index 9.
  reply.status = std::stoi(std::string(statusLine.substr(firstSpace + 1, 3)));
  lines.remove_prefix(statusEnd + 2);
  while (true) {
    const auto end = lines.find("\r\n");
    // The head was cut with its blank line, so an empty line ends the headers.
    if (end == 0 || end == std::string_view::npos) break;
    const auto line = lines.substr(0, end);
    const auto colon = line.find(':');
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    lines.remove_prefix(end + 2);
  }
  std::size_t length = 0;
  // Without a Content-Length the body counts as empty; a chunked body is not decoded.
  if (const auto declared = reply.header("Content-Length"); declared && !headRequest) length = std::stoul(*declared);
  while (inbox_.size() < headEnd + 4 + length)
    if (!receive(deadline)) return std::nullopt;
  reply.body = inbox_.substr(headEnd + 4, length);
  // With `headEnd` 100 and a length of 30, the body is bytes 104 to 133 and the next reply starts
  // at 134.
  inbox_.erase(0, headEnd + 4 + length);
  return reply;
}

std::optional<HTTPReply> TLSTestClient::roundTrip(std::string_view request, std::chrono::milliseconds timeout) {
  if (!send(request)) return std::nullopt;
  return read(timeout);
}

// True only for a close without further data: bytes already in the inbox are allowed, new ones
// make it false, and so does a timeout.
bool TLSTestClient::closedByPeer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto before = inbox_.size();
  while (!closed_) {
    if (!receive(deadline)) break;
    if (inbox_.size() != before) return false;
  }
  return closed_ && inbox_.size() == before;
}

void TLSTestClient::close(bool abort) {
  if (fd_ < 0) return;
  if (abort) {
    // Lingering for zero seconds makes the close below send a reset instead of an orderly end.
    linger option{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  } else {
    // Sends the TLS closing notice without waiting for the receiver's own.
    SSL_shutdown(ssl_);
  }
  ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

}  // namespace velto::testing
