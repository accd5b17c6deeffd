/*
 * Accepts TLS connections on a loopback port, reads one request from each and hands the connection
 * to the test's script. The thread in accept() starts a serve() thread for each connection, which
 * completes the handshake, reads and records the request and then runs the script. lock_ guards
 * the lists that these threads share, and stopping_ ends the waits that poll in short steps.
 * Teardown keeps an order: the acceptor is joined first, so that no connection is added while the
 * others are shut down and joined.
 */
#include "ScriptedPeer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace velto::testing {
namespace {

// Compared before each further read, so a head can pass it by up to one read of 16 KiB before
// readRequest gives up.
constexpr std::size_t maxHead = 64 * 1024;
constexpr std::chrono::milliseconds pollStep{50};

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (sameName(key, name)) return value;
  return std::nullopt;
}

bool PeerConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The cap keeps the length within int: a body of 1,048,577 bytes goes as 1,048,576 and 1.
    // Empty input never gets here and counts as sent.
    const int written = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool PeerConnection::reply(int status, std::string_view body, std::string_view contentType) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
  if (!contentType.empty() && !body.empty()) head += "Content-Type: " + std::string(contentType) + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return send(head) && send(body);
}

bool PeerConnection::receive(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!stopping_) {
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling with some
    // pending could wait for data that is already here.
    if (SSL_pending(ssl_) == 0) {
      pollfd entry{fd_, POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(pollStep.count()));
      if (ready == 0) {
        // The deadline is looked at only after an empty poll, so a timeout of 1 ms still waits
        // about 50 ms.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        continue;
      }
    }
    char chunk[16384];
    const int count = SSL_read(ssl_, chunk, sizeof chunk);
    if (count <= 0) {
      if (SSL_get_error(ssl_, count) == SSL_ERROR_WANT_READ) continue;
      return false;
    }
    received_ += static_cast<std::size_t>(count);
    inbox_.append(chunk, static_cast<std::size_t>(count));
    return true;
  }
  return false;
}

bool PeerConnection::readRequest() {
  std::size_t end;
  while ((end = inbox_.find("\r\n\r\n")) == std::string::npos) {
    if (inbox_.size() > maxHead || !receive(std::chrono::seconds(30))) return false;
  }
  // The end + 2 keeps the last header's line break, so that each line ends alike for the loop
  // below; end + 4 also drops the blank line. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" end is 23,
  // the header starts at 16, and the next start, 25, equals head's size and stops the loop.
  const std::string head = inbox_.substr(0, end + 2);
  inbox_.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  request_.method = requestLine.substr(0, firstSpace);
  request_.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  for (std::size_t start = lineEnd + 2; start < head.size(); start = lineEnd + 2) {
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd - start);
    const auto colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request_.headers.emplace_back(line.substr(0, colon), value);
  }
  const auto length = request_.header("Content-Length");
  const std::size_t wanted = length ? std::stoull(*length) : 0;
  // The 30 seconds apply to each wait, not to the body as a whole. A client that stops early
  // leaves a shorter body, which is still recorded and given to the script.
  while (inbox_.size() < wanted)
    if (!receive(std::chrono::seconds(30))) break;
  request_.body = inbox_.substr(0, wanted);
  inbox_.erase(0, request_.body.size());
  return true;
}

bool PeerConnection::waitForClose(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    inbox_.clear();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // receive() answers false both for a closed connection and for passed time, so the clock tells
    // them apart. A stopping peer counts as closed.
    if (!receive(std::max(left, std::chrono::milliseconds(1)))) return std::chrono::steady_clock::now() < deadline;
  }
  return false;
}

ScriptedPeer::ScriptedPeer(Script script, Family family)
    : script_(std::move(script)), ipv6_(family == Family::ipv6), certificate_(TestCertificate::make()) {
  // A write to a client that went away must fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  context_ = SSL_CTX_new(TLS_server_method());
  std::unique_ptr<X509, decltype(&X509_free)> x509(nullptr, X509_free);
  // d2i_X509 moves the pointer it is given past the bytes it has read, hence this separate one.
  const unsigned char* der = certificate_.der.data();
  x509.reset(d2i_X509(nullptr, &der, static_cast<long>(certificate_.der.size())));
  if (!context_ || !x509 || SSL_CTX_use_certificate(context_, x509.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, certificate_.key.get()) != 1)
    throw std::runtime_error("cannot set up the scripted peer's TLS");

  listener_ = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port makes the kernel pick a free one, which getsockname reads back, so several
  // peers can run at once.
  sockaddr_storage address{};
  socklen_t length;
  if (ipv6_) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  }
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen for the scripted peer");
  port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                              : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  acceptor_ = std::thread([this] { accept(); });
}

ScriptedPeer::~ScriptedPeer() {
  stopping_ = true;
  acceptor_.join();
  {
    std::lock_guard guard(lock_);
    // Wakes threads that are blocked in a TLS call, where they do not look at stopping_.
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
  for (const int fd : connections_) ::close(fd);
  ::close(listener_);
  SSL_CTX_free(context_);
}

HostPort ScriptedPeer::address() const { return HostPort{ipv6_ ? "::1" : "127.0.0.1", port_}; }

std::vector<SeenRequest> ScriptedPeer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void ScriptedPeer::accept() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(pollStep.count())) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard guard(lock_);
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptedPeer::serve(int fd) {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  // A client that rejects the certificate fails here, so it is neither counted nor recorded.
  if (SSL_accept(ssl) == 1) {
    ++handshakes_;
    PeerConnection connection(ssl, fd, stopping_, receivedBytes_);
    if (connection.readRequest()) {
      {
        // Recorded before the script runs, so a test can see a request whose answer is still held
        // back. The lock is released first because a script may take long.
        std::lock_guard guard(lock_);
        requests_.push_back(connection.request());
      }
      script_(connection);
    }
    // Sends the TLS close, by which a client knows that a body without a declared length is
    // complete.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // The descriptor stays open until the peer goes, so that the destructor never shuts down a
  // number that has been reused meanwhile.
}

}  // namespace velto::testing
