#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "https/Connection.hpp"
#include "https/ConnectionCounts.hpp"
#include "https/EventLoopGroup.hpp"
#include "https/HostKey.hpp"
#include "https/ListenerOptions.hpp"
#include "platform/BurstLog.hpp"

namespace velto {

// The receiver's TLS listener: binds in the receiver's order of hosts and ports, accepts
// connections and runs each on the group's least busy loop, answering its requests through
// the router. What one host (`HostKey`) may hold is bounded, within a ceiling for its IPv6 /64:
// its open connections (one more is closed as it is accepted) and its share of the
// connections still in their handshake. Past the bound of all connections, or of all
// handshakes, a newcomer that is admitted otherwise makes room (`ListenerOptions`). Hitting any
// of these, or a request head's bounds, is logged once per burst.
class HTTPSListener final : public std::enable_shared_from_this<HTTPSListener> {
 public:
  HTTPSListener(EventLoopGroup& loops, std::shared_ptr<asio::ssl::context> tls, Router router,
                const ListenerOptions& options);

  // Binds the first host and port that can be bound and starts accepting; returns the bound
  // port. Hosts: "::" then "0.0.0.0" when `host` is "::", else `host` alone. Ports: the given
  // port then any port, or any port alone. Throws std::system_error with the error of the last
  // attempt when none succeeds.
  std::uint16_t start(const std::string& host, std::optional<int> port);
  // Closes the listening socket, cancels every connection and waits until they have ended,
  // for at most `options.stopTimeout`. Call it from outside the event loop.
  void stop();

  ConnectionCounts counts();

 private:
  using Clock = std::chrono::steady_clock;
  // One accepted connection, oldest first. One closed to make room for another is no longer
  // counted while it ends.
  struct Open {
    std::weak_ptr<Connection> connection;
    const Connection* identity = nullptr;
    HostKey host;
    bool counted = true;
  };
  using Opens = std::vector<Open>;

  // What becomes of a newcomer: let in, refused, or waiting until `retryAt` for a handshake
  // to stall.
  struct Admission {
    enum class Kind { admitted, refused, waits } kind = Kind::refused;
    Clock::time_point retryAt{};
  };

  asio::awaitable<void> acceptLoop(std::shared_ptr<HTTPSListener> self);
  // A newcomer that found every handshake young: decided again once the oldest may have
  // stalled, or dropped when the listener stops meanwhile. On the strand.
  asio::awaitable<void> admitLater(std::shared_ptr<HTTPSListener> self, std::shared_ptr<Connection> connection,
                                   HostKey host, Clock::time_point retryAt);
  void serve(const std::shared_ptr<HTTPSListener>& self, const std::shared_ptr<Connection>& connection,
             const HostKey& host);
  // Decides on a newcomer from `host` and makes its room, with `lock_` held; nothing changes
  // for one refused, and one that waits is counted among the waiting (`mayWait`: it has not
  // waited yet).
  Admission admit(const std::shared_ptr<Connection>& connection, const HostKey& host, bool mayWait);
  // The handshake to drop for a newcomer from `host`: end() when none need go, none when the
  // newcomer is refused or, when `retryAt` is set, is to wait until then. With `lock_` held.
  std::optional<Opens::iterator> handshakeToDrop(const HostKey& host, Clock::time_point now, bool mayWait,
                                                 std::optional<Clock::time_point>& retryAt);
  // The connection to close for a newcomer past the bound of all: the one idle the longest of
  // those that yield to others; end() when none does. With `lock_` held.
  Opens::iterator idlest();
  // Counts a connection no more and has it closed, with `lock_` held.
  void dropForOthers(Opens::iterator open);
  // Counts a connection of `host` no more; with `lock_` held. True when a crowd of connections
  // has gone, whose memory is then to be given back.
  bool release(const HostKey& host);
  void forget(const Connection* connection);
  // Whether a handshake of `host` was dropped as stalled lately; forgets those of long ago.
  bool stalledLately(const HostKey& host, Clock::time_point now);

  EventLoopGroup& loops_;
  std::shared_ptr<asio::ssl::context> tls_;
  Router router_;
  ListenerOptions options_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::ip::tcp::acceptor acceptor_;

  std::mutex lock_;
  std::condition_variable allEnded_;
  Opens connections_;
  std::map<std::string, std::size_t> openByHost_;
  std::map<std::string, std::size_t> openByNetwork_;
  // Hosts whose handshake was dropped as stalled, and when: they make no room for a while.
  std::map<std::string, Clock::time_point> stalledHosts_;
  // Hosts with a newcomer waiting for a handshake to stall; on the strand, those newcomers'
  // timers, which stopping cancels.
  std::set<std::string> waitingHosts_;
  std::list<asio::steady_timer*> waitTimers_;
  BurstLog refusedConnections_;
  BurstLog closedForOthers_;
  BurstLog refusedHeads_;
  BurstLog droppedHandshakes_;
  // Connections counted now, and the most since the allocator last gave back what they freed.
  std::size_t open_ = 0;
  std::size_t crowd_ = 0;
};

}  // namespace velto
