#pragma once

// A small TLS peer that answers requests as a test scripts it: for the replies that no real
// receiver gives (bytes that are not HTTP, bodies over a limit or without end, a wrong
// "Content-Length", a stall, another certificate). It records what the client sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "TestCertificate.hpp"
#include "kit/HostPort.hpp"

namespace velto::testing {

// One request as the peer read it.
struct SeenRequest {
  std::string method;
  std::string target;
  // In the order sent, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

// One connection, as its script sees it.
class PeerConnection {
 public:
  PeerConnection(SSL* ssl, int fd, const std::atomic<bool>& stopping, std::atomic<std::size_t>& received)
      : ssl_(ssl), fd_(fd), stopping_(stopping), received_(received) {}

  // The request; its head and its body (as long as its "Content-Length" says) are read before
  // the script runs.
  const SeenRequest& request() const { return request_; }
  // Writes the bytes as they are; false once the client is gone.
  bool send(std::string_view bytes);
  // A whole answer with its "Content-Length".
  bool reply(int status, std::string_view body, std::string_view contentType = "application/json");
  // Waits until the client closes the connection (true) or the time passes (false); drops what
  // the client still sends.
  bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Used by the peer: reads the request; false when no whole head arrived.
  bool readRequest();

 private:
  // Reads more bytes into `inbox_`; false when the connection ended.
  bool receive(std::chrono::milliseconds timeout);

  SSL* ssl_;
  int fd_;
  const std::atomic<bool>& stopping_;
  std::atomic<std::size_t>& received_;
  std::string inbox_;
  SeenRequest request_;
};

class ScriptedPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;
  enum class Family { ipv4, ipv6 };

  // Listens on loopback at once and runs `script` for each connection (each on a thread of its
  // own) once its request has been read.
  explicit ScriptedPeer(Script script, Family family = Family::ipv4);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  HostPort address() const;
  // The id of the certificate that it presents.
  const std::string& id() const { return certificate_.id; }
  const TestCertificate& certificate() const { return certificate_; }

  std::vector<SeenRequest> requests() const;
  // TLS handshakes completed, and bytes received after them over all connections.
  int handshakes() const { return handshakes_.load(); }
  std::size_t receivedBytes() const { return receivedBytes_.load(); }

 private:
  void accept();
  void serve(int fd);

  const Script script_;
  const bool ipv6_;
  TestCertificate certificate_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<std::size_t> receivedBytes_{0};
  mutable std::mutex lock_;
  std::vector<SeenRequest> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace velto::testing
