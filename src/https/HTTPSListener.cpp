#include "https/HTTPSListener.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <system_error>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <spdlog/logger.h>

#include "https/UseTuple.hpp"
#include "platform/Logging.hpp"
#include "platform/ProcessMemory.hpp"

namespace velto {
namespace {

constexpr int listenBacklog = 64;

std::optional<asio::ip::tcp::endpoint> endpointFor(asio::io_context& context, const std::string& host, int port,
                                                   std::error_code& error) {
  if (port < 0 || port > 65535) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  const auto portNumber = static_cast<std::uint16_t>(port);
  asio::error_code parse;
  const auto address = asio::ip::make_address(host, parse);
  if (!parse) return asio::ip::tcp::endpoint(address, portNumber);
  asio::ip::tcp::resolver resolver(context);
  const auto results = resolver.resolve(host, std::to_string(portNumber), error);
  if (error) return std::nullopt;
  if (results.empty()) {
    error = std::make_error_code(std::errc::address_not_available);
    return std::nullopt;
  }
  return results.begin()->endpoint();
}

}  // namespace

HTTPSListener::HTTPSListener(EventLoopGroup& loops, std::shared_ptr<asio::ssl::context> tls, Router router,
                             const ListenerOptions& options)
    : loops_(loops),
      tls_(std::move(tls)),
      router_(std::move(router)),
      options_(options),
      strand_(asio::make_strand(loops.context())),
      acceptor_(strand_),
      // An idle connection costs its holder nothing to give up and is opened again at need, so
      // a bound full of holders of one each still lets a newcomer in: the idlest goes.
      openShares_({options.maxConnections, options.maxConnectionsPerHost, options.maxConnectionsPerNetwork,
                   /*tiesGiveWay=*/true, /*groupTiesGiveWay=*/true, /*busyGiveWayToFewer=*/true}),
      // Each handshake is an open connection too: it never has more room than they have. The
      // addresses of a /64 are as many as one machine likes: holding a handshake each there keeps
      // no neighbour of that /64 out, since a tie inside it gives way.
      handshakeShares_({std::min(options.maxPendingHandshakes, std::max<std::size_t>(options.maxConnections, 1)),
                        options.maxPendingHandshakesPerHost, options.maxPendingHandshakesPerNetwork,
                        /*tiesGiveWay=*/false, /*groupTiesGiveWay=*/true}),
      refusedConnections_(Logging::category("receiver"), "connections refused",
                          "while the open connections were at their bounds and nobody held as much"),
      closedForOthers_(Logging::category("receiver"), "connections closed for others",
                       "while the open connections were at their bounds"),
      refusedHeads_(Logging::category("receiver"), "request heads refused for their size",
                    "until their connections had gone"),
      refusedHandshakes_(Logging::category("receiver"), "connections refused before their handshake",
                         "while handshakes were at their bounds and nobody held more"),
      droppedHandshakes_(Logging::category("receiver"), "connections dropped in their handshake",
                         "while handshakes were at their bounds") {}

std::uint16_t HTTPSListener::start(const std::string& host, std::optional<int> port) {
  std::vector<std::string> hosts{host};
  if (host == "::") hosts.push_back("0.0.0.0");
  std::vector<int> ports{0};
  if (port) ports.insert(ports.begin(), *port);

  std::error_code last = std::make_error_code(std::errc::address_not_available);
  for (const auto& candidateHost : hosts) {
    for (const int candidatePort : ports) {
      std::error_code error;
      const auto endpoint = endpointFor(loops_.context(), candidateHost, candidatePort, error);
      if (!endpoint) {
        last = error;
        continue;
      }
      // Opened and bound by hand: no address reuse, and "::" takes IPv4 peers too.
      asio::ip::tcp::acceptor acceptor(strand_);
      acceptor.open(endpoint->protocol(), error);
      if (!error && endpoint->address().is_v6() && endpoint->address().is_unspecified()) {
        std::error_code ignored;
        acceptor.set_option(asio::ip::v6_only(false), ignored);
      }
      if (!error) {
        std::error_code ignored;
        acceptor.set_option(asio::ip::tcp::no_delay(true), ignored);
      }
      if (!error) acceptor.bind(*endpoint, error);
      if (!error) acceptor.listen(listenBacklog, error);
      if (error) {
        last = error;
        continue;
      }
      std::error_code ignored;
      const auto bound = acceptor.local_endpoint(ignored).port();
      acceptor_ = std::move(acceptor);
      asio::co_spawn(strand_, acceptLoop(shared_from_this()), asio::detached);
      return bound;
    }
  }
  throw std::system_error(last, "cannot listen on " + host);
}

void HTTPSListener::stop() {
  std::promise<void> closed;
  asio::dispatch(strand_, [this, &closed] {
    std::error_code ignored;
    acceptor_.close(ignored);
    closed.set_value();
  });
  closed.get_future().wait();

  std::vector<std::weak_ptr<Connection>> connections;
  {
    std::lock_guard guard(lock_);
    for (const auto& open : connections_) connections.push_back(open.connection);
  }
  for (const auto& weak : connections)
    if (auto connection = weak.lock()) asio::post(connection->executor(), [connection] { connection->cancel(); });

  // Whatever a connection was doing (a save, a decision) has ended once its loop has, so the
  // receiver's last events come after its own.
  std::unique_lock guard(lock_);
  allEnded_.wait_for(guard, options_.stopTimeout, [this] {
    return std::all_of(connections_.begin(), connections_.end(), [](const auto& open) { return open.connection.expired(); });
  });
}

ConnectionCounts HTTPSListener::counts() {
  std::lock_guard guard(lock_);
  settleHandshakes();
  return {openShares_.total(), handshakeShares_.total(), openShares_.limits().capacity};
}

namespace {

template <typename Items>
void eraseItem(Items& items, const std::string& member, typename Items::mapped_type::value_type item) {
  const auto found = items.find(member);
  if (found == items.end()) return;
  std::erase(found->second, item);
  if (found->second.empty()) items.erase(found);
}

}  // namespace

void HTTPSListener::logRefused(BurstLog& burst, std::string_view what, const HostKey& host, const FairShares& shares,
                               const FairShares::Room& room) {
  if (!burst.refused()) return;
  Logging::category("receiver").warn(
      "refused a connection from {}{}: {}; room is taken from whoever holds the most, and nobody that can make room "
      "holds {} it would",
      host.text(), what, shares.fullBound(room, what.empty() ? "open connections" : "handshakes"),
      shares.limits().tiesGiveWay ? "as much as" : "more than");
}

void HTTPSListener::logTaken(BurstLog& burst, std::string_view what, const Open& from, const HostKey& host,
                             const FairShares::Room& room) {
  if (!burst.refused()) return;
  const auto& shares = what.empty() ? openShares_ : handshakeShares_;
  Logging::category("receiver").warn("{} a connection of {}{} for one of {}: {}; room is taken from whoever holds the "
                                     "most, {} with {}",
                                     what.empty() ? "closed" : "dropped", from.holder.member, what, host.text(),
                                     shares.fullBound(room, what.empty() ? "open connections" : "handshakes"),
                                     room.member, shares.heldBy(room.member));
}

void HTTPSListener::settleHandshakes() {
  for (auto open = connections_.begin(); open != connections_.end(); ++open) {
    if (!open->handshaking) continue;
    const auto connection = open->connection.lock();
    if (!connection || connection->handshakeOver()) leaveHandshakes(open);
  }
}

std::optional<HTTPSListener::Opens::iterator> HTTPSListener::idlestOf(const std::string& member, bool evenBusy) {
  const auto items = openOf_.find(member);
  if (items == openOf_.end()) return std::nullopt;
  // The idlest that is not busy; where busy ones may go too and none is idle, the idlest busy one.
  std::optional<Opens::iterator> found;
  bool foundBusy = false;
  Clock::time_point since;
  for (const auto open : items->second) {
    if (open->going) continue;  // it makes room once already
    const auto connection = open->connection.lock();
    // One that has ended already, or is closing, frees its place soonest.
    const bool ending = !connection || connection->isClosing();
    const bool busy = !ending && connection->isBusy();
    if (busy && !evenBusy) continue;
    const auto active = ending ? Clock::time_point::min() : connection->activeAt();
    // Strictly earlier: of those idle as long, the oldest, which comes first.
    if (!found || (foundBusy && !busy) || (foundBusy == busy && active < since)) {
      found = open;
      foundBusy = busy;
      since = active;
    }
  }
  return found;
}

std::optional<HTTPSListener::Opens::iterator> HTTPSListener::oldestHandshakeOf(const std::string& member) {
  const auto items = handshakesOf_.find(member);
  if (items == handshakesOf_.end()) return std::nullopt;
  std::optional<Opens::iterator> oldest;
  for (const auto open : items->second)
    if (!open->going && (!oldest || open->accepted < (*oldest)->accepted)) oldest = open;
  return oldest;
}

FairShares::Giver HTTPSListener::openGiver() {
  return [this](const std::string& member, bool evenBusy) -> std::optional<Clock::time_point> {
    const auto open = idlestOf(member, evenBusy);
    if (!open) return std::nullopt;
    const auto connection = (*open)->connection.lock();
    return connection && !connection->isClosing() ? connection->activeAt() : Clock::time_point::min();
  };
}

FairShares::Giver HTTPSListener::handshakeGiver() {
  // Which of the holders that hold as much gives way is drawn by lot, so that nobody can aim at
  // a neighbour's handshake by timing its own; each gives its own oldest.
  return [this](const std::string& member, bool) -> std::optional<Clock::time_point> {
    const auto open = oldestHandshakeOf(member);
    if (!open) return std::nullopt;
    return Clock::time_point(Clock::duration((*open)->lot));
  };
}

bool HTTPSListener::admit(const std::shared_ptr<Connection>& connection, const HostKey& host) {
  settleHandshakes();
  const auto holder = ShareHolder::of(host);
  // A connection chosen to make room may turn busy before it is claimed: then look again, and
  // never let the newcomer in without the room it needs.
  constexpr int looks = 3;
  bool roomMade = false;
  FairShares::Room openRoom;
  for (int look = 0; look < looks && !roomMade; ++look) {
    openRoom = openShares_.roomFor(holder, openGiver());
    if (openRoom.kind == FairShares::Room::Kind::refused) {
      logRefused(refusedConnections_, "", host, openShares_, openRoom);
      return false;
    }
    const auto handshakeRoom = handshakeShares_.roomFor(holder, handshakeGiver());
    if (handshakeRoom.kind == FairShares::Room::Kind::refused) {
      logRefused(refusedHandshakes_, " before its handshake", host, handshakeShares_, handshakeRoom);
      return false;
    }
    // Only now, admitted, does another make room.
    bool handshakeMade = false;
    if (openRoom.kind == FairShares::Room::Kind::taken) {
      const auto idlest = idlestOf(openRoom.member, openRoom.evenBusy);
      if (!idlest || !dropForOthers(*idlest, openRoom.evenBusy)) continue;
      logTaken(closedForOthers_, "", **idlest, host, openRoom);
      // One closed in its handshake makes room among the handshakes too, once its handshake has
      // ended, where it counted in the bound that is full.
      const auto& closed = **idlest;
      handshakeMade = closed.handshaking &&
                      (handshakeRoom.bound == FairShares::Room::Bound::all ||
                       (handshakeRoom.bound == FairShares::Room::Bound::group &&
                        ShareHolder::of(closed.host).group == holder.group));
    }
    if (handshakeRoom.kind == FairShares::Room::Kind::taken && !handshakeMade) {
      const auto oldest = oldestHandshakeOf(handshakeRoom.member);
      if (!oldest || !dropForOthers(*oldest)) continue;
      logTaken(droppedHandshakes_, " in its handshake", **oldest, host, handshakeRoom);
    }
    roomMade = true;
  }
  if (!roomMade) {
    logRefused(refusedConnections_, "", host, openShares_, openRoom);
    return false;
  }
  const auto open = connections_.insert(connections_.end(), {connection, connection.get(), host, holder, Clock::now()});
  open->lot = lots_();
  byConnection_[connection.get()] = open;
  openShares_.add(holder);
  openOf_[holder.member].push_back(open);
  handshakeShares_.add(holder);
  handshakesOf_[holder.member].push_back(open);
  crowd_ = std::max(crowd_, openShares_.total());
  return true;
}

void HTTPSListener::countAgainst(const Connection* connection, const ShareHolder& holder) {
  std::lock_guard guard(lock_);
  const auto found = byConnection_.find(connection);
  if (found == byConnection_.end() || !found->second->counted) return;
  const auto open = found->second;
  if (open->holder == holder) return;
  // It moves to the holder's share: counted all the while, whatever comes of it.
  openShares_.remove(open->holder);
  eraseItem(openOf_, open->holder.member, open);
  const auto room = open->going ? FairShares::Room{} : openShares_.roomFor(holder, openGiver());
  bool roomMade = room.kind == FairShares::Room::Kind::free;
  if (room.kind == FairShares::Room::Kind::taken)
    if (const auto idlest = idlestOf(room.member, room.evenBusy); idlest && dropForOthers(*idlest, room.evenBusy)) {
      logTaken(closedForOthers_, "", **idlest, open->host, room);
      roomMade = true;
    }
  if (!roomMade) {
    // Nobody that may make room has a connection to give: this one answers the request it has
    // just read and closes, and turns busy no more.
    if (const auto alive = open->connection.lock()) alive->claimToClose(/*evenBusy=*/true);
    open->going = true;
    if (refusedConnections_.refused())
      Logging::category("receiver").warn("a connection of {} from {} closes after its request: {}; nobody that holds as "
                                         "much has one that is not busy",
                                         holder.member, open->host.text(), openShares_.fullBound(room, "open connections"));
  }
  open->holder = holder;
  openShares_.add(open->holder);
  openOf_[open->holder.member].push_back(open);
}

void HTTPSListener::leaveOpen(Opens::iterator open) {
  if (!open->counted) return;
  open->counted = false;
  openShares_.remove(open->holder);
  eraseItem(openOf_, open->holder.member, open);
  if (openShares_.empty()) {
    refusedConnections_.atRest();
    closedForOthers_.atRest();
    refusedHeads_.atRest();
  }
}

void HTTPSListener::leaveHandshakes(Opens::iterator open) {
  if (!open->handshaking) return;
  open->handshaking = false;
  const auto holder = ShareHolder::of(open->host);
  handshakeShares_.remove(holder);
  eraseItem(handshakesOf_, holder.member, open);
  if (handshakeShares_.empty()) {
    refusedHandshakes_.atRest();
    droppedHandshakes_.atRest();
  }
}

bool HTTPSListener::dropForOthers(Opens::iterator open, bool evenBusy) {
  if (open->going) return false;
  const auto connection = open->connection.lock();
  if (connection && !connection->claimToClose(evenBusy)) return false;
  open->going = true;
  if (connection) asio::post(connection->executor(), [connection] { connection->cancel(); });
  return true;
}

asio::awaitable<void> HTTPSListener::acceptLoop(std::shared_ptr<HTTPSListener> self) {
  while (acceptor_.is_open()) {
    // A loop has one thread: a connection on it needs no strand.
    auto loop = loops_.leastBusy();
    auto [error, socket] = co_await acceptor_.async_accept(loop.context(), useTuple);
    if (error) {
      if (error == asio::error::operation_aborted || !acceptor_.is_open()) break;
      // Out of descriptors or memory for a moment: the listener stays, and tries again shortly.
      asio::steady_timer pause(strand_, std::chrono::milliseconds(100));
      co_await pause.async_wait(useTuple);
      continue;
    }
    std::error_code ignored;
    const auto peer = socket.remote_endpoint(ignored);
    const auto host = ignored ? HostKey() : HostKey::of(peer.address());
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(std::move(socket), tls_, options_, std::move(loop));
    bool admitted = false;
    {
      std::lock_guard guard(lock_);
      admitted = admit(connection, host);
    }
    // One refused goes with its socket.
    if (admitted) serve(self, connection, host);
  }
}

void HTTPSListener::serve(const std::shared_ptr<HTTPSListener>& self, const std::shared_ptr<Connection>& connection,
                          const HostKey& host) {
  connection->whenHeadRefused([weak = std::weak_ptr(self), host] {
    const auto listener = weak.lock();
    if (!listener) return;
    std::lock_guard guard(listener->lock_);
    if (listener->refusedHeads_.refused())
      Logging::category("receiver").warn(
          "refused a request head from {}: more than {} bytes, {} in its request line, or {} header lines",
          host.text(), listener->options_.maxRequestHead, listener->options_.maxRequestLine,
          listener->options_.maxRequestHeaderLines);
  });
  connection->whenCounted([weak = std::weak_ptr(self), identity = connection.get()](const ShareHolder& holder) {
    if (const auto listener = weak.lock()) listener->countAgainst(identity, holder);
  });
  asio::co_spawn(connection->executor(), connection->run(router_),
                 asio::bind_cancellation_slot(connection->cancelSlot(), [self, connection](std::exception_ptr) {
                   self->forget(connection.get());
                 }));
}

void HTTPSListener::forget(const Connection* connection) {
  // Fewer connections than a crowd leave behind are a handful: what a crowd freed is not
  // theirs to reuse.
  constexpr std::size_t crowd = 256, handful = 16;
  bool gone = false;
  {
    std::lock_guard guard(lock_);
    if (const auto found = byConnection_.find(connection); found != byConnection_.end()) {
      // One closed for another left its counts then: they go once.
      leaveOpen(found->second);
      leaveHandshakes(found->second);
      connections_.erase(found->second);
      byConnection_.erase(found);
    }
    if (crowd_ >= crowd && openShares_.total() <= handful) {
      crowd_ = openShares_.total();
      gone = true;
    }
  }
  allEnded_.notify_all();
  if (gone) ProcessMemory::releaseFree();
}

}  // namespace velto
