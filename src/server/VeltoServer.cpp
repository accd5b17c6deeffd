/*
 * Runs the receiver from start to stop. `start` prepares the incoming folder, binds the listener
 * and hands it a router that leads each request into `route`; `stop` takes it down, with the
 * listener first, then the sweeper, the transfers and the folder. Beside the requests runs at most
 * one current sweeper, a coroutine that `ensureSweeper` launches and that ends idle transfers at
 * intervals until the table is empty. `runningLock_` guards `running_` and `sweeperLock_` guards
 * `sweeper_`; `stop` swaps each pointer out under its lock and works on it after letting the lock
 * go.
 */
#include "server/VeltoServer.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <spdlog/logger.h>

#include "https/UseTuple.hpp"

#include "https/HTTPSListener.hpp"
#include "https/TLSContext.hpp"
#include "platform/Folders.hpp"
#include "platform/Logging.hpp"
#include "platform/ProcessLimits.hpp"
#include "platform/ProcessMemory.hpp"

namespace velto {

struct VeltoServer::Running {
  std::shared_ptr<HTTPSListener> listener;
  std::int64_t port = 0;
};

// What `stop` and one sweeping coroutine share. A cancellation signal isn't safe to use from
// several threads, so it is emitted on the strand that the coroutine runs on, while the flag is
// atomic because `stop` sets it from outside that strand.
struct VeltoServer::Sweeper {
  explicit Sweeper(asio::io_context& context) : strand(asio::make_strand(context)) {}
  asio::strand<asio::io_context::executor_type> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> cancelled{false};
};

std::shared_ptr<VeltoServer> VeltoServer::create(EventLoopGroup& loop, DeviceIdentity identity,
                                                 std::shared_ptr<KnownDevicesStore> knownDevices,
                                                 SettingsFunction settings, ReceiverHooks hooks,
                                                 std::filesystem::path incomingDirectory, ServerOptions options) {
  // The constructor is private, which rules out `make_shared`; a shared owner must exist from the
  // beginning because `start` and `ensureSweeper` call `shared_from_this`.
  return std::shared_ptr<VeltoServer>(new VeltoServer(loop, std::move(identity), std::move(knownDevices),
                                                      std::move(settings), std::move(hooks),
                                                      std::move(incomingDirectory), options));
}

// Fields are initialised in the order the class declares them. `uploadRoom_` reads the field
// `incomingDirectory_`, not the parameter, which has been moved from by then, so the field must
// stay declared before it.
VeltoServer::VeltoServer(EventLoopGroup& loop, DeviceIdentity identity, std::shared_ptr<KnownDevicesStore> knownDevices,
                         SettingsFunction settings, ReceiverHooks hooks, std::filesystem::path incomingDirectory,
                         ServerOptions options)
    : loop_(loop),
      identity_(std::move(identity)),
      knownDevices_(std::move(knownDevices)),
      settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      incomingDirectory_(std::move(incomingDirectory)),
      options_(options),
      transfers_(&Date::now, options.transferBounds),
      pairings_(options.pairingLifetime, {options.pairingStartsPerHost, options.pairingStartInterval,
                                          options.pairingStartsPerNetwork, options.pairingNetworkStartInterval}),
      unauthenticatedBodies_(options.unauthenticatedBodyBytes, options.unauthenticatedBodyBytesPerAddress,
                             "peers without a token", options.unauthenticatedBodyBytesPerNetwork),
      pairedBodies_(options.pairedBodyBytes, options.pairedBodyBytesPerDevice, "paired devices"),
      uploadRoom_(incomingDirectory_, options.minimumFreePercent, options.minimumFreeBytes) {}

VeltoServer::~VeltoServer() = default;

InstanceFolder VeltoServer::claimIncomingFolder() {
  return InstanceFolder::claim(Folders::privateCacheFolder() / "VeltoIncoming");
}

std::int64_t VeltoServer::start(std::optional<int> port, const std::string& host) {
  {
    std::lock_guard guard(runningLock_);
    if (running_) return running_->port;
  }
  // A copy, because a lower connection bound is meant for the listener alone; `options()` goes on
  // returning the values given at construction.
  auto options = options_;
  if (const auto files = ProcessLimits::raiseOpenFileLimit(); files > 0) {
    // Each connection may hold two descriptors (its socket, and an upload's part file), and
    // the process keeps some for itself: its listener, loops, stores and saves.
    constexpr std::uint64_t kept = 64;
    // With 1024 files this gives (1024 - 64) / 2 = 480 connections. The comparison keeps the
    // unsigned subtraction from wrapping at 64 files or fewer, where the result 0 is lifted to 1.
    const auto room = static_cast<std::size_t>(std::max<std::uint64_t>(files > kept ? (files - kept) / 2 : 0, 1));
    if (room < options.maxConnections) {
      Logging::category("receiver").warn("at most {} connections, not {}: the process may open {} files", room,
                                         options.maxConnections, files);
      options.maxConnections = room;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(incomingDirectory_, ignored);
  // Only this user may look into partial uploads; a symbolic link planted there is refused.
  Folders::ensurePrivateFolder(incomingDirectory_);
  auto tls = makeServerTLSContext(identity_.certificateDER, identity_.privateKey.get());

  auto self = shared_from_this();
  // The router owns a reference to the server, and through `running_` the server owns the listener
  // that holds the router. That cycle keeps a running server alive until `stop` empties
  // `running_`.
  Router router = [self](RequestContext& context, Inbound& inbound) { return self->route(context, inbound); };
  auto listener = std::make_shared<HTTPSListener>(loop_, std::move(tls), std::move(router), options);
  // When this or an earlier step throws, `running_` is still empty, so the server counts as not
  // running and `start` can be called again.
  const std::int64_t bound = listener->start(host, port);

  reporting_ = true;
  std::lock_guard guard(runningLock_);
  running_ = std::make_unique<Running>(Running{std::move(listener), bound});
  return bound;
}

void VeltoServer::stop() {
  std::unique_ptr<Running> running;
  {
    std::lock_guard guard(runningLock_);
    // Whoever swaps the pointer out does the whole shutdown; a second caller finds null and
    // returns at once, even if the first is still waiting for connections to end.
    running.swap(running_);
  }
  if (!running) return;
  running->listener->stop();

  std::shared_ptr<Sweeper> sweeper;
  {
    std::lock_guard guard(sweeperLock_);
    sweeper.swap(sweeper_);
  }
  if (sweeper) {
    // The flag goes up before the signal is posted, so the coroutine finds it set when its wait is
    // cut short. The lambda holds the sweeper, which keeps the signal alive until it has been
    // emitted.
    sweeper->cancelled = true;
    asio::post(sweeper->strand, [sweeper] { sweeper->signal.emit(asio::cancellation_type::terminal); });
  }

  for (const auto& transfer : transfers_.removeAll())
    report({ReceiverEvent::TransferEnded{transfer.id(), "stopped"}});
  std::error_code ignored;
  std::filesystem::remove_all(incomingDirectory_, ignored);
  report({ReceiverEvent::ActiveTransfersChanged{0}});
  // A connection that outlived the wait must not report into a receiver that said it stopped.
  reporting_ = false;
}

ConnectionCounts VeltoServer::connectionCounts() const {
  std::shared_ptr<HTTPSListener> listener;
  {
    std::lock_guard guard(runningLock_);
    // Copying the shared pointer lets `counts()` run without the lock and keeps the listener alive
    // if `stop` drops it meanwhile.
    if (running_) listener = running_->listener;
  }
  return listener ? listener->counts() : ConnectionCounts{};
}

std::optional<std::int64_t> VeltoServer::port() const {
  std::lock_guard guard(runningLock_);
  if (!running_) return std::nullopt;
  return running_->port;
}

bool VeltoServer::isRunning() const {
  std::lock_guard guard(runningLock_);
  return running_ != nullptr;
}

BodyShare VeltoServer::unauthenticatedBody(const RequestContext& context) {
  const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.unauthenticatedBodyTimeout);
  const auto host = context.channel ? context.channel->peerHost() : HostKey();
  // The deadline is a fixed point in time, counted from this call. Requests without a channel
  // share the one holder that a default `HostKey` gives.
  return BodyShare{unauthenticatedBodies_, ShareHolder::of(host), std::chrono::steady_clock::now() + timeout};
}

std::optional<std::shared_ptr<const void>> VeltoServer::takePlace(const RequestContext& context,
                                                                   const KnownDevice* known,
                                                                   std::string_view what) const {
  if (!hooks_.mayAsk) return std::shared_ptr<const void>();
  ReceiverHooks::Asker asker;
  if (known) asker = {known->id, true};
  else if (context.channel) asker = {context.channel->peerHost().text(), false, context.channel->peerHost().network()};
  auto place = hooks_.mayAsk(asker, what);
  // A null handle from the hook means there is no room. It has to become an empty optional here,
  // since an optional that holds a null handle already means that no bound applies.
  if (!place) return std::nullopt;
  return place;
}

std::int64_t VeltoServer::activeTransferCount() const { return static_cast<std::int64_t>(transfers_.count()); }

void VeltoServer::ensureSweeper() {
  std::lock_guard guard(sweeperLock_);
  if (sweeper_) return;
  sweeper_ = std::make_shared<Sweeper>(loop_.context());
  // Counted before the coroutine is spawned, so `sweeping()` is true from here on and the
  // decrement in `sweep` always has its increment before it.
  ++sweepers_;
  asio::co_spawn(sweeper_->strand, sweep(shared_from_this(), sweeper_),
                 asio::bind_cancellation_slot(sweeper_->signal.slot(), asio::detached));
}

asio::awaitable<void> VeltoServer::sweep(std::shared_ptr<VeltoServer> self, std::shared_ptr<Sweeper> sweeper) {
  // The destructor lowers the count on every way out of the coroutine. `self` is a parameter and
  // outlives this local, so the reference stays valid.
  struct Ended {
    std::atomic<int>& count;
    ~Ended() { --count; }
  } ended{self->sweepers_};
  // By default a `co_await` after a cancellation throws. With that off, the coroutine leaves
  // through its checks of the flag and runs its own ending.
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::steady_timer timer(sweeper->strand);
  while (!sweeper->cancelled) {
    timer.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(self->options_.sweepInterval));
    // The result is dropped: an elapsed and a cancelled wait both continue below, and the flag
    // tells them apart.
    co_await timer.async_wait(useTuple);
    if (sweeper->cancelled) co_return;  // stop() has emptied the slot itself
    self->sweepExpired();
    if (self->transfers_.count() == 0) break;
  }
  {
    std::lock_guard guard(self->sweeperLock_);
    // Between the loop's end and this lock, `stop` may have emptied the slot and a later
    // `ensureSweeper` filled it with a new sweeper. Only its own entry may be cleared, or the new
    // one would be forgotten while it runs and a second started beside it.
    if (self->sweeper_ == sweeper) self->sweeper_.reset();
  }
  if (sweeper->cancelled) co_return;
  // A transfer accepted after the last count must not be left without a sweeper.
  if (self->transfers_.count() > 0) self->ensureSweeper();
}

void VeltoServer::sweepExpired() {
  const auto cutoff = Date::now().adding(-options_.transferExpiry.count());
  // Expired transfers leave the table first, so the count reported below no longer includes them.
  const auto expired = transfers_.removeExpired(cutoff);
  if (expired.empty()) return;
  for (const auto& transfer : expired) {
    std::error_code ignored;
    std::filesystem::remove_all(incomingDirectory_ / transfer.id(), ignored);
    report({ReceiverEvent::TransferEnded{transfer.id(), "expired"}});
  }
  // One count for the whole pass, after the single endings: if three of five transfers expire,
  // three `TransferEnded` events are followed by the count 2.
  report({ReceiverEvent::ActiveTransfersChanged{static_cast<std::int64_t>(transfers_.count())}});
  transfersLeft();
}

void VeltoServer::transfersLeft() {
  // The allocator keeps what many small blocks freed scattered among those that stay.
  if (transfers_.burstEnded()) ProcessMemory::releaseFree();
}

void VeltoServer::report(ReceiverEvent event) const {
  if (hooks_.onEvent && reporting_) hooks_.onEvent(std::move(event));
}

}  // namespace velto
