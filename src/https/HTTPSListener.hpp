#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>

#include "https/Connection.hpp"
#include "https/ConnectionCounts.hpp"
#include "https/EventLoopGroup.hpp"
#include "https/FairShares.hpp"
#include "https/HostKey.hpp"
#include "https/ListenerOptions.hpp"
#include "platform/BurstLog.hpp"

namespace velto {

// The receiver's TLS listener: binds in the receiver's order of hosts and ports, accepts
// connections and runs each on the group's least busy loop, answering its requests through
// the router. Its connections, and those of them still in their handshake, are two bounds
// shared by holders (an address within its IPv6 /64, an IPv4 address, a peer once a request on
// a connection has authenticated it): at a full bound room is taken from whoever holds the most
// (`FairShares`, `ListenerOptions`). Hitting a bound, or a request head's bounds, is logged once
// per burst.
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
  // One accepted connection. It counts until it has gone, also once it was claimed to close for
  // another.
  struct Open {
    std::weak_ptr<Connection> connection;
    const Connection* identity = nullptr;
    HostKey host;
    // Whom it counts against among the open connections: its address, or the peer that a
    // request on it authenticated. Its handshake always counts against its address.
    ShareHolder holder;
    Clock::time_point accepted;
    bool counted = true;
    bool handshaking = true;
    // Claimed to close: it makes room for nobody else any more.
    bool going = false;
    // Drawn at random: which of equal holders gives up a handshake.
    std::uint64_t lot = 0;
  };
  using Opens = std::list<Open>;
  // A holder's items in one bound.
  using ItemsByMember = std::unordered_map<std::string, std::vector<Opens::iterator>>;

  asio::awaitable<void> acceptLoop(std::shared_ptr<HTTPSListener> self);
  void serve(const std::shared_ptr<HTTPSListener>& self, const std::shared_ptr<Connection>& connection,
             const HostKey& host);
  // Decides on a newcomer from `host` and makes its room; with `lock_` held. Nothing changes
  // for one refused, and none is let in past a bound without one claimed to close for it.
  bool admit(const std::shared_ptr<Connection>& connection, const HostKey& host);
  // A request on a connection counts against `holder` (the peer it authenticated, the offerer of
  // its upload): the connection moves to that holder's share, where room is made as for a
  // newcomer; when nobody makes room, this one answers its request and closes, counted against
  // the holder meanwhile.
  void countAgainst(const Connection* connection, const ShareHolder& holder);
  // Handshakes that have ended count no more among the handshakes; with `lock_` held.
  void settleHandshakes();
  // The item of `member` that makes room in each bound: the idlest connection that is not
  // busy (or, with `evenBusy` and none idle, the idlest busy one), the oldest handshake; never
  // one claimed to close already. With `lock_` held.
  std::optional<Opens::iterator> idlestOf(const std::string& member, bool evenBusy);
  std::optional<Opens::iterator> oldestHandshakeOf(const std::string& member);
  FairShares::Giver openGiver();
  FairShares::Giver handshakeGiver();
  // Claims the connection to close for others and has it closed; it counts until it has gone.
  // False, with nothing changed, when it turned busy meanwhile. With `lock_` held.
  bool dropForOthers(Opens::iterator open, bool evenBusy = false);
  // Counts an item no more in a bound; with `lock_` held.
  void leaveOpen(Opens::iterator open);
  void leaveHandshakes(Opens::iterator open);
  void forget(const Connection* connection);
  // Writes the first refusal or room-making of a burst in the words of the rule.
  void logRefused(BurstLog& burst, std::string_view what, const HostKey& host, const FairShares& shares,
                  const FairShares::Room& room);
  void logTaken(BurstLog& burst, std::string_view what, const Open& from, const HostKey& host,
                const FairShares::Room& room);

  EventLoopGroup& loops_;
  std::shared_ptr<asio::ssl::context> tls_;
  Router router_;
  ListenerOptions options_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::ip::tcp::acceptor acceptor_;

  std::mutex lock_;
  std::condition_variable allEnded_;
  Opens connections_;
  std::unordered_map<const Connection*, Opens::iterator> byConnection_;
  FairShares openShares_;
  FairShares handshakeShares_;
  ItemsByMember openOf_;
  ItemsByMember handshakesOf_;
  BurstLog refusedConnections_;
  BurstLog closedForOthers_;
  BurstLog refusedHeads_;
  BurstLog refusedHandshakes_;
  BurstLog droppedHandshakes_;
  // The most connections open since the allocator last gave back what they freed.
  std::size_t crowd_ = 0;
  std::mt19937_64 lots_{std::random_device{}()};
};

}  // namespace velto
