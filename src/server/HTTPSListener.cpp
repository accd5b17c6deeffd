/*
 * Binds a TCP port, accepts sockets on one strand and runs a `Connection` for each on the least
 * busy loop. An accepted socket passes `open`, which checks the open-connection bounds, then
 * `admit`, which bounds unfinished handshakes, and only then is it listed and spawned; `forget`
 * takes it off when its coroutine ends. `lock_` guards the counts and the list, which several
 * threads reach, while the handshake queue belongs to the accept loop alone. The listener holds
 * connections weakly: the completion handler of a connection's coroutine keeps it alive until that
 * coroutine has ended.
 */
#include "server/HTTPSListener.hpp"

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

#include "platform/Logging.hpp"
#include "platform/ProcessMemory.hpp"
#include "server/UseTuple.hpp"

namespace velto {
namespace {

constexpr int listenBacklog = 64;

std::optional<asio::ip::tcp::endpoint> endpointFor(asio::io_context& context, const std::string& host, int port,
                                                   std::error_code& error) {
  // Checked before the cast, which would wrap: 65536 would become 0 and quietly mean any port.
  if (port < 0 || port > 65535) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  const auto portNumber = static_cast<std::uint16_t>(port);
  asio::error_code parse;
  const auto address = asio::ip::make_address(host, parse);
  // A failed parse only means that `host` is a name, which the blocking resolver below then looks
  // up.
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
                             const ServerOptions& options)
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
      // Asked of the socket, not the endpoint, because an attempt with port 0 learns its real port
      // only by binding.
      const auto bound = acceptor.local_endpoint(ignored).port();
      // Only an acceptor that listens becomes the member; one that failed closes as it leaves its
      // turn of the loop.
      acceptor_ = std::move(acceptor);
      asio::co_spawn(strand_, acceptLoop(shared_from_this()), asio::detached);
      return bound;
    }
  }
  throw std::system_error(last, "cannot listen on " + host);
}

void HTTPSListener::stop() {
  std::promise<void> closed;
  // The accept loop uses `acceptor_` on this strand, so it is closed there too. The wait below
  // also keeps `closed`, captured by reference, alive until the handler has set it.
  asio::dispatch(strand_, [this, &closed] {
    std::error_code ignored;
    acceptor_.close(ignored);
    closed.set_value();
  });
  closed.get_future().wait();

  std::vector<std::weak_ptr<Connection>> connections;
  {
    std::lock_guard guard(lock_);
    // Copied so that nothing is posted with `lock_` held. Connections already marked `released`
    // are still listed, so they are cancelled and waited for as well.
    for (const auto& open : connections_) connections.push_back(open.connection);
  }
  for (const auto& weak : connections)
    if (auto connection = weak.lock()) asio::post(connection->executor(), [connection] { connection->cancel(); });

  // Whatever a connection was doing (a save, a decision) has ended once its loop has, so the
  // receiver's last events come after its own.
  std::unique_lock guard(lock_);
  // The result is ignored: once the timeout passes, `stop` returns even if some connections are
  // still ending.
  allEnded_.wait_for(guard, options_.stopTimeout, [this] {
    return std::all_of(connections_.begin(), connections_.end(), [](const auto& open) { return open.connection.expired(); });
  });
}

bool HTTPSListener::open(const HostKey& host) {
  std::lock_guard guard(lock_);
  const auto found = openByHost_.find(host);
  const std::size_t held = found != openByHost_.end() ? found->second : 0;
  // A bound configured as 0 acts as 1, here and for the bounds below.
  if (held >= std::max<std::size_t>(options_.maxConnectionsPerHost, 1)) {
    if (refusedConnections_.refused())
      Logging::category("receiver").warn("refused a connection from {}: it holds {} open, as many as one host may",
                                         host.text(), held);
    return false;
  }
  // With a bound of 100 and 100 open, closing one brings the count to 99 and the newcomer makes it
  // 100 again.
  if (open_ >= std::max<std::size_t>(options_.maxConnections, 1) && !closeForNewcomer(host)) {
    if (refusedConnections_.refused())
      Logging::category("receiver").warn("refused a connection from {}: {} hosts hold one each, as many as may be open",
                                         host.text(), open_);
    return false;
  }
  ++openByHost_[host];
  crowd_ = std::max(crowd_, ++open_);
  return true;
}

bool HTTPSListener::closeForNewcomer(const HostKey& host) {
  // Among hosts that hold equally many, the one whose key sorts first is taken.
  const auto most = std::max_element(openByHost_.begin(), openByHost_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most == openByHost_.end() || most->second <= 1) return false;
  const auto crowding = most->first;
  const auto oldest = std::find_if(connections_.begin(), connections_.end(), [&](const Open& open) {
    return !open.released && open.host == crowding;
  });
  if (oldest == connections_.end()) return false;
  if (closedForOthers_.refused())
    Logging::category("receiver").warn("closed a connection of {} for one of {}: as many connections as may be are open",
                                       crowding.text(), host.text());
  // Uncounted at once, because the newcomer needs the place now while the connection ends later on
  // its own loop. The mark keeps `forget` from counting it off a second time.
  oldest->released = true;
  release(crowding);
  if (auto connection = oldest->connection.lock())
    asio::post(connection->executor(), [connection] { connection->cancel(); });
  return true;
}

bool HTTPSListener::admit(const std::shared_ptr<Connection>& connection, const HostKey& host) {
  // Finished handshakes are not reported here; they leave the queue only when the next connection
  // is admitted.
  std::erase_if(handshaking_, [](const auto& pending) {
    const auto alive = pending.connection.lock();
    return !alive || alive->handshakeOver();
  });
  if (handshaking_.empty()) droppedHandshakes_.atRest();
  handshaking_.push_back({connection, host});
  std::map<HostKey, std::size_t> byHost;
  for (const auto& pending : handshaking_) ++byHost[pending.host];
  // Takes a handshake off the queue and the tally at once. Its place among the open connections is
  // freed separately, when its coroutine ends and `forget` runs.
  const auto drop = [&](std::deque<Handshaking>::iterator pending, std::string_view why) {
    if (droppedHandshakes_.refused())
      Logging::category("receiver").warn("dropped a connection of {} in its handshake for one of {}: {}",
                                         pending->host.text(), host.text(), why);
    --byHost[pending->host];
    if (auto dropped = pending->connection.lock()) asio::post(dropped->executor(), [dropped] { dropped->cancel(); });
    handshaking_.erase(pending);
  };
  // With a share of 4, a host's fifth handshake drops its oldest. The newcomer is last in the
  // queue and the share is at least 1, so it is never the one found.
  if (byHost[host] > std::max<std::size_t>(options_.maxPendingHandshakesPerHost, 1)) {
    drop(std::find_if(handshaking_.begin(), handshaking_.end(), [&](const auto& pending) { return pending.host == host; }),
         "its host holds as many as one host may");
  }
  while (handshaking_.size() > std::max<std::size_t>(options_.maxPendingHandshakes, 1)) {
    // The oldest of the host that holds the most (of those that hold as many, the one whose
    // oldest is the oldest of all): the connections come oldest first.
    std::size_t most = 0;
    // With a cap of 3 and handshakes from A, B, B and C, `most` is 2 and the first B goes.
    for (const auto& [key, count] : byHost) most = std::max(most, count);
    // A host's only handshake is never dropped for another host's: when every host holds
    // one, the newcomer goes before it begins.
    if (most <= 1) {
      if (droppedHandshakes_.refused())
        Logging::category("receiver").warn("dropped a connection of {} before its handshake: {} hosts have one under way",
                                           host.text(), handshaking_.size() - 1);
      // The newcomer is the last entry and has not been spawned, so there is nothing to cancel;
      // the caller uncounts it.
      handshaking_.pop_back();
      return false;
    }
    drop(std::find_if(handshaking_.begin(), handshaking_.end(),
                      [&](const auto& pending) { return byHost[pending.host] == most; }),
         "as many handshakes as may be are under way");
  }
  return true;
}

asio::awaitable<void> HTTPSListener::acceptLoop(std::shared_ptr<HTTPSListener> self) {
  while (acceptor_.is_open()) {
    // A loop has one thread: a connection on it needs no strand.
    auto loop = loops_.leastBusy();
    // The socket is tied to the chosen loop, while this coroutine resumes on the strand. Errors
    // come back as a value instead of being thrown.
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
    // A peer whose address can no longer be read gets the empty key, so all such connections share
    // one host's bounds.
    const auto host = ignored ? HostKey() : HostKey::of(peer.address());
    if (!open(host)) {
      socket.close(ignored);
      continue;
    }
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(std::move(socket), tls_, options_, std::move(loop));
    if (!admit(connection, host)) {
      // `open` has counted this connection, but it was never spawned, so no `forget` will follow
      // to take it off.
      std::lock_guard guard(lock_);
      release(host);
      continue;  // the connection goes with its socket
    }
    // Held weakly so that the callback does not keep the listener alive. The lock is needed
    // because `release` uses the same log.
    connection->whenHeadRefused([weak = std::weak_ptr(self), host] {
      const auto listener = weak.lock();
      if (!listener) return;
      std::lock_guard guard(listener->lock_);
      if (listener->refusedHeads_.refused())
        Logging::category("receiver").warn("refused a request head from {}: more than {} bytes or {} header lines",
                                           host.text(), listener->options_.maxRequestHead,
                                           listener->options_.maxRequestHeaderLines);
    });
    {
      // Listed before it is spawned, so that `forget` finds the entry however soon the connection
      // ends.
      std::lock_guard guard(lock_);
      std::erase_if(connections_, [](const Open& open) { return open.connection.expired(); });
      connections_.push_back({connection, host});
    }
    // The handler owns both the listener and the connection, so neither goes before the coroutine
    // has ended. An exception that ends the coroutine is dropped here and does not reach the
    // accept loop.
    asio::co_spawn(connection->executor(), connection->run(router_),
                   asio::bind_cancellation_slot(connection->cancelSlot(), [self, connection, host](std::exception_ptr) {
                     self->forget(connection.get(), host);
                   }));
  }
}

bool HTTPSListener::release(const HostKey& host) {
  // Fewer connections than a crowd leave behind are a handful: what a crowd freed is not
  // theirs to reuse.
  constexpr std::size_t crowd = 256, handful = 16;
  // A host at zero is erased, so the map holds only hosts with counted connections and being empty
  // means that none is left.
  if (const auto found = openByHost_.find(host); found != openByHost_.end() && --found->second == 0)
    openByHost_.erase(found);
  --open_;
  if (openByHost_.empty()) {
    refusedConnections_.atRest();
    closedForOthers_.atRest();
    refusedHeads_.atRest();
  }
  // After a peak of 300, the fall to 17 returns false and the fall to 16 returns true. The peak
  // then restarts at 16, so nothing more is given back until 256 are open again.
  if (crowd_ < crowd || open_ > handful) return false;
  crowd_ = open_;
  return true;
}

void HTTPSListener::forget(const Connection* connection, const HostKey& host) {
  bool gone = false;
  {
    std::lock_guard guard(lock_);
    // Turns false only for a connection that `closeForNewcomer` has already uncounted.
    bool counted = true;
    std::erase_if(connections_, [&](const Open& open) {
      const auto alive = open.connection.lock();
      if (alive.get() == connection) counted = !open.released;
      return !alive || alive.get() == connection;
    });
    if (counted) gone = release(host);
  }
  allEnded_.notify_all();
  // Done after the lock is let go, so that accepting and other endings need not wait for the
  // allocator.
  if (gone) ProcessMemory::releaseFree();
}

}  // namespace velto
