#include "https/HTTPSListener.hpp"

#include <algorithm>
#include <chrono>
#include <future>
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
      refusedConnections_(Logging::category("receiver"), "connections refused",
                          "while their hosts held as many as they may"),
      closedForOthers_(Logging::category("receiver"), "connections closed for others",
                       "while the receiver held as many as it may"),
      refusedHeads_(Logging::category("receiver"), "request heads refused for their size",
                    "until their connections had gone"),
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
    for (auto* timer : waitTimers_) timer->cancel();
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
    return waitingHosts_.empty() &&
           std::all_of(connections_.begin(), connections_.end(), [](const auto& open) { return open.connection.expired(); });
  });
}

ConnectionCounts HTTPSListener::counts() {
  std::lock_guard guard(lock_);
  ConnectionCounts counts{open_, 0, options_.maxConnections, waitingHosts_.size()};
  for (const auto& open : connections_) {
    const auto connection = open.connection.lock();
    if (open.counted && connection && !connection->handshakeOver()) ++counts.handshaking;
  }
  return counts;
}

HTTPSListener::Admission HTTPSListener::admit(const std::shared_ptr<Connection>& connection, const HostKey& host,
                                              bool mayWait) {
  auto& log = Logging::category("receiver");
  const auto heldBy = [](const std::map<std::string, std::size_t>& counts, const std::string& key) {
    const auto found = counts.find(key);
    return found != counts.end() ? found->second : 0;
  };
  if (const auto held = heldBy(openByHost_, host.text()); held >= std::max<std::size_t>(options_.maxConnectionsPerHost, 1)) {
    if (refusedConnections_.refused())
      log.warn("refused a connection from {}: it holds {} open, as many as one host may", host.text(), held);
    return {};
  }
  if (const auto held = heldBy(openByNetwork_, host.network());
      held >= std::max<std::size_t>(options_.maxConnectionsPerNetwork, 1)) {
    if (refusedConnections_.refused())
      log.warn("refused a connection from {}: its network {} holds {} open, as many as one network may", host.text(),
               host.network(), held);
    return {};
  }
  const auto now = Clock::now();
  std::optional<Clock::time_point> retryAt;
  const auto handshake = handshakeToDrop(host, now, mayWait, retryAt);
  if (!handshake && retryAt) {
    waitingHosts_.insert(host.text());
    return {Admission::Kind::waits, *retryAt};
  }
  if (!handshake) return {};
  auto room = connections_.end();
  if (*handshake == connections_.end() && open_ >= std::max<std::size_t>(options_.maxConnections, 1)) {
    room = idlest();
    if (room == connections_.end()) {
      if (refusedConnections_.refused())
        log.warn("refused a connection from {}: {} connections are open, as many as may be, and each is a paired "
                 "device's or busy",
                 host.text(), open_);
      return {};
    }
  }
  // Admitted: only now does another make room.
  if (*handshake != connections_.end()) dropForOthers(*handshake);
  if (room != connections_.end()) {
    if (closedForOthers_.refused()) {
      const auto closing = room->connection.lock();
      const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - (closing ? closing->activeAt() : now));
      log.warn("closed a connection of {} for one of {}: as many connections as may be are open, and it was idle "
               "the longest ({} s)",
               room->host.text(), host.text(), idle.count());
    }
    dropForOthers(room);
  }
  ++openByHost_[host.text()];
  ++openByNetwork_[host.network()];
  crowd_ = std::max(crowd_, ++open_);
  connections_.push_back({connection, connection.get(), host});
  return {Admission::Kind::admitted};
}

std::optional<HTTPSListener::Opens::iterator> HTTPSListener::handshakeToDrop(const HostKey& host, Clock::time_point now,
                                                                            bool mayWait,
                                                                            std::optional<Clock::time_point>& retryAt) {
  auto& log = Logging::category("receiver");
  std::map<std::string, std::size_t> byHost, byNetwork;
  std::vector<Opens::iterator> handshaking;  // oldest first
  for (auto open = connections_.begin(); open != connections_.end(); ++open) {
    const auto connection = open->connection.lock();
    if (!open->counted || !connection || connection->handshakeOver()) continue;
    handshaking.push_back(open);
    ++byHost[open->host.text()];
    ++byNetwork[open->host.network()];
  }
  if (handshaking.empty()) droppedHandshakes_.atRest();
  const auto dropping = [&](Opens::iterator open, std::string_view why) {
    if (droppedHandshakes_.refused())
      log.warn("dropped a connection of {} in its handshake for one of {}: {}", open->host.text(), host.text(), why);
    return open;
  };
  const auto oldestWhere = [&](auto&& matches) {
    return *std::find_if(handshaking.begin(), handshaking.end(), [&](Opens::iterator open) { return matches(*open); });
  };
  if (byHost[host.text()] >= std::max<std::size_t>(options_.maxPendingHandshakesPerHost, 1))
    return dropping(oldestWhere([&](const Open& open) { return open.host == host; }),
                    "its host holds as many as one host may");
  if (byNetwork[host.network()] >= std::max<std::size_t>(options_.maxPendingHandshakesPerNetwork, 1)) {
    // The oldest of the address that holds the most in the network.
    std::size_t most = 0;
    for (const auto open : handshaking)
      if (open->host.network() == host.network()) most = std::max(most, byHost[open->host.text()]);
    return dropping(oldestWhere([&](const Open& open) {
                      return open.host.network() == host.network() && byHost[open.host.text()] == most;
                    }),
                    "its network holds as many as one network may");
  }
  if (handshaking.size() < std::max<std::size_t>(options_.maxPendingHandshakes, 1)) return connections_.end();

  // A host whose own handshake stalled pushes no other out: silent hosts that reconnect at
  // once would otherwise take turns pushing each other, and any real peer, out.
  if (stalledLately(host, now)) {
    if (droppedHandshakes_.refused())
      log.warn("dropped a connection of {} before its handshake: {} are under way, and its host's last one stalled",
               host.text(), handshaking.size());
    return std::nullopt;
  }
  const auto stall = std::chrono::duration_cast<Clock::duration>(options_.handshakeStall);
  const auto stalled = std::find_if(handshaking.begin(), handshaking.end(), [&](Opens::iterator open) {
    const auto connection = open->connection.lock();
    return connection && now - connection->activeAt() > stall;
  });
  if (stalled == handshaking.end()) {
    // Each young one stalls within `stall` unless it moves: a newcomer (one a host at a time)
    // waits for the oldest rather than going with the others that all reconnected at once.
    const auto mayWaitHere = mayWait && !waitingHosts_.contains(host.text()) &&
                             waitingHosts_.size() < std::max<std::size_t>(options_.maxPendingHandshakes, 1);
    if (mayWaitHere) {
      const auto oldest = handshaking.front()->connection.lock();
      const auto stallsAt = (oldest ? oldest->activeAt() : now) + stall + std::chrono::milliseconds(5);
      retryAt = std::min(stallsAt, now + std::chrono::duration_cast<Clock::duration>(options_.handshakeWait));
      return std::nullopt;
    }
    if (droppedHandshakes_.refused())
      log.warn("dropped a connection of {} before its handshake: {} are under way, each young or moving", host.text(),
               handshaking.size());
    return std::nullopt;
  }
  // Remembered for as long as a handshake may last; the oldest go first when there are many.
  const std::size_t remembered = 4 * std::max<std::size_t>(options_.maxPendingHandshakes, 1);
  if (stalledHosts_.size() >= remembered) {
    stalledHosts_.erase(std::min_element(stalledHosts_.begin(), stalledHosts_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  stalledHosts_[(*stalled)->host.text()] = now;
  return dropping(*stalled, "as many handshakes as may be are under way, and it stalled");
}

bool HTTPSListener::stalledLately(const HostKey& host, Clock::time_point now) {
  const auto lately = now - std::chrono::duration_cast<Clock::duration>(options_.handshakeTimeout);
  std::erase_if(stalledHosts_, [&](const auto& entry) { return entry.second < lately; });
  return stalledHosts_.contains(host.text());
}

HTTPSListener::Opens::iterator HTTPSListener::idlest() {
  auto found = connections_.end();
  Clock::time_point since;
  for (auto open = connections_.begin(); open != connections_.end(); ++open) {
    const auto connection = open->connection.lock();
    if (!open->counted || !connection || !connection->yieldsToOthers()) continue;
    // Strictly earlier: of those idle as long, the oldest, which comes first.
    if (const auto active = connection->activeAt(); found == connections_.end() || active < since) {
      found = open;
      since = active;
    }
  }
  return found;
}

void HTTPSListener::dropForOthers(Opens::iterator open) {
  open->counted = false;
  release(open->host);
  if (auto connection = open->connection.lock())
    asio::post(connection->executor(), [connection] { connection->cancel(); });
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
    Admission admission;
    {
      std::lock_guard guard(lock_);
      admission = admit(connection, host, true);
    }
    switch (admission.kind) {
      case Admission::Kind::refused:
        continue;  // the connection goes with its socket
      case Admission::Kind::waits:
        asio::co_spawn(strand_, admitLater(self, std::move(connection), host, admission.retryAt), asio::detached);
        continue;
      case Admission::Kind::admitted:
        serve(self, connection, host);
    }
  }
}

asio::awaitable<void> HTTPSListener::admitLater(std::shared_ptr<HTTPSListener> self,
                                                std::shared_ptr<Connection> connection, HostKey host,
                                                Clock::time_point retryAt) {
  asio::steady_timer timer(strand_, retryAt);
  waitTimers_.push_back(&timer);
  co_await timer.async_wait(useTuple);
  waitTimers_.remove(&timer);
  bool admitted = false;
  {
    std::lock_guard guard(lock_);
    waitingHosts_.erase(host.text());
    if (acceptor_.is_open()) {
      // Its handshake is timed from now: its peer was not the one that stalled.
      connection->touch();
      admitted = admit(connection, host, false).kind == Admission::Kind::admitted;
    }
  }
  allEnded_.notify_all();
  if (admitted) serve(self, connection, host);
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
  asio::co_spawn(connection->executor(), connection->run(router_),
                 asio::bind_cancellation_slot(connection->cancelSlot(), [self, connection](std::exception_ptr) {
                   self->forget(connection.get());
                 }));
}

bool HTTPSListener::release(const HostKey& host) {
  // Fewer connections than a crowd leave behind are a handful: what a crowd freed is not
  // theirs to reuse.
  constexpr std::size_t crowd = 256, handful = 16;
  const auto less = [](std::map<std::string, std::size_t>& counts, const std::string& key) {
    if (const auto found = counts.find(key); found != counts.end() && --found->second == 0) counts.erase(found);
  };
  less(openByHost_, host.text());
  less(openByNetwork_, host.network());
  --open_;
  if (openByHost_.empty()) {
    refusedConnections_.atRest();
    closedForOthers_.atRest();
    refusedHeads_.atRest();
  }
  if (crowd_ < crowd || open_ > handful) return false;
  crowd_ = open_;
  return true;
}

void HTTPSListener::forget(const Connection* connection) {
  bool gone = false;
  {
    std::lock_guard guard(lock_);
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [&](const Open& open) { return open.identity == connection; });
    if (found != connections_.end()) {
      // One closed for another was released then: its count goes once.
      if (found->counted) gone = release(found->host);
      connections_.erase(found);
    }
  }
  allEnded_.notify_all();
  if (gone) ProcessMemory::releaseFree();
}

}  // namespace velto
