#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>

#include "platform/BurstLog.hpp"
#include "server/Connection.hpp"
#include "server/EventLoopGroup.hpp"
#include "server/HostKey.hpp"
#include "server/ServerOptions.hpp"

namespace velto {

// The receiver's TLS listener: binds in the receiver's order of hosts and ports, accepts
// connections and runs each on the group's least busy loop, answering its
// requests through the router. What one host (`HostKey`) may hold is bounded: its open
// connections (one more is closed as it is accepted) and its share of the connections still
// in their handshake; hitting either, or a request head's bounds, is logged once per burst.
class HTTPSListener final : public std::enable_shared_from_this<HTTPSListener> {
 public:
  HTTPSListener(EventLoopGroup& loops, std::shared_ptr<asio::ssl::context> tls, Router router,
                const ServerOptions& options);

  // Binds the first host and port that can be bound and starts accepting; returns the bound
  // port. Hosts: "::" then "0.0.0.0" when `host` is "::", else `host` alone. Ports: the given
  // port then any port, or any port alone. Throws std::system_error with the error of the last
  // attempt when none succeeds.
  std::uint16_t start(const std::string& host, std::optional<int> port);
  // Closes the listening socket, cancels every connection and waits until they have ended,
  // for at most `options.stopTimeout`. Call it from outside the event loop.
  void stop();

 private:
  asio::awaitable<void> acceptLoop(std::shared_ptr<HTTPSListener> self);
  // Counts a connection from `host` among the open ones; false, and nothing counted, when the
  // host holds its share already, or when all are at their bound and every host holds one.
  // At that bound another host's oldest is closed for it.
  bool open(const HostKey& host);
  // With `lock_` held: closes the oldest connection of the host that holds the most; false when
  // no host holds more than one.
  bool closeForNewcomer(const HostKey& host);
  // Counts a connection of `host` no more; with `lock_` held. True when a crowd of connections
  // has gone, whose memory is then to be given back.
  bool release(const HostKey& host);
  void forget(const Connection* connection, const HostKey& host);
  // Counts a new connection among those in their handshake, dropping one beyond the host's
  // share or the cap; false when that is the new one, which is then not to be served.
  bool admit(const std::shared_ptr<Connection>& connection, const HostKey& host);

  EventLoopGroup& loops_;
  std::shared_ptr<asio::ssl::context> tls_;
  Router router_;
  ServerOptions options_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::ip::tcp::acceptor acceptor_;

  std::mutex lock_;
  std::condition_variable allEnded_;
  // The open connections, oldest first; one closed for the bound of them all is no longer
  // counted (`released`) while it ends.
  struct Open {
    std::weak_ptr<Connection> connection;
    HostKey host;
    bool released = false;
  };
  std::vector<Open> connections_;
  std::map<HostKey, std::size_t> openByHost_;
  BurstLog refusedConnections_;
  BurstLog closedForOthers_;
  BurstLog refusedHeads_;
  // Connections open now, and the most open since the allocator last gave back what they freed.
  std::size_t open_ = 0;
  std::size_t crowd_ = 0;
  // Used by the accept loop only: the connections accepted last, oldest first, some of which
  // may have finished their handshake since.
  struct Handshaking {
    std::weak_ptr<Connection> connection;
    HostKey host;
  };
  std::deque<Handshaking> handshaking_;
  BurstLog droppedHandshakes_;
};

}  // namespace velto
