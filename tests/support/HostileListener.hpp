/*
 * Runs a loopback server on one background thread, which accepts connections one at a time and
 * treats each according to the behaviour fixed at construction. The constructor returns with the
 * socket already listening, so a client may connect to the reported port at once. The destructor
 * stops and joins the thread before it closes any descriptor the thread uses.
 */
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velto::testing {

// A TCP listener on loopback that answers every connection the way a device that announces
// someone else's id might: before any TLS handshake completes, it closes, resets, stalls, or
// reads the client's first flight and then closes or answers with bytes that are not TLS.
class HostileListener {
 public:
  enum class Behaviour { closeAtOnce, reset, stall, closeAfterHello, garbage };

  explicit HostileListener(Behaviour behaviour) : behaviour_(behaviour) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileListener() {
    // The join can take up to 50 ms while the thread polls, or about 5 s while it waits for a
    // silent client's first bytes.
    stopping_ = true;
    thread_.join();
    for (const int held : held_) ::close(held);
    ::close(listener_);
  }
  HostileListener(const HostileListener&) = delete;
  HostileListener& operator=(const HostileListener&) = delete;

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Counted before answering, so a client that sees its connection end is already included.
      ++accepted_;
      answer(connection);
    }
  }

  void answer(int connection) {
    switch (behaviour_) {
      case Behaviour::closeAtOnce: ::close(connection); return;
      case Behaviour::reset: {
        // Lingering on with a timeout of zero makes close send RST instead of FIN.
        const linger abortive{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(connection);
        return;
      }
      // Kept open and unanswered until destruction, so the client has to run into its own time
      // limit.
      case Behaviour::stall: held_.push_back(connection); return;
      case Behaviour::closeAfterHello:
      case Behaviour::garbage: {
        pollfd hello{connection, POLLIN, 0};
        char bytes[4096];
        // Taking the bytes first matters: on Linux, closing with unread input sends a reset.
        if (::poll(&hello, 1, 5000) > 0) [[maybe_unused]] const auto read = ::recv(connection, bytes, sizeof bytes, 0);
        if (behaviour_ == Behaviour::garbage) {
          static constexpr char notTLS[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
          [[maybe_unused]] const auto written = ::send(connection, notTLS, sizeof notTLS - 1, MSG_NOSIGNAL);
        }
        ::close(connection);
        return;
      }
    }
  }

  const Behaviour behaviour_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  // Filled by the thread; the destructor reads it after the join, so it needs no lock.
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace velto::testing
