#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "TLSTestClient.hpp"

namespace velto::testing {

// A plain TCP connection to the receiver that sends exactly the bytes it is given: for peers
// that never get as far as TLS, or stop in the middle of it.
class RawPeer {
 public:
  // From `source` (an address of this machine; empty: the system's choice) to `host`.
  explicit RawPeer(std::uint16_t port, const std::string& source = {}, const std::string& host = "127.0.0.1") {
    try {
      fd_ = connectTCP(host, port, source);
    } catch (const std::runtime_error&) {
      fd_ = -1;
    }
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  // Reads what the receiver sends until it closes: true when it closed within the time.
  bool closedByPeer(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Whether the receiver has closed the connection by now; what it sent meanwhile is kept.
  bool closed() {
    char buffer[4096];
    while (true) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 0) <= 0) return false;
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Drops the connection with a reset, as a peer that crashes or loses the network does.
  void abort() {
    linger option{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd_);
    fd_ = -1;
  }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace velto::testing
