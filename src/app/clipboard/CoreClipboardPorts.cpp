/*
 * Carries the clipboard sync's requests over to the hub and the peer client, and fetches single
 * representations for callers that block. A fetch posts a coroutine to a private event loop, whose
 * thread the first fetch starts. There the transfer races a deadline, and the outcome comes back
 * to the waiting caller through a promise. The destructor stops that loop and joins its thread.
 */
#include "app/clipboard/CoreClipboardPorts.hpp"

#include <pthread.h>

#include <future>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>

#include "runtime/Loggers.hpp"

namespace velto {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<HostPort> CoreClipboardSyncCore::address(std::string id) {
  auto looking = core_.address(std::move(id));
  co_return co_await std::move(looking);
}

asio::awaitable<void> CoreClipboardSyncCore::reach(std::string id,
                                                   std::function<asio::awaitable<void>(HostPort at)> request) {
  auto reaching = core_.reach(std::move(id), std::move(request));
  co_await std::move(reaching);
}

asio::awaitable<HostPort> CoreClipboardSyncCore::liveAddress(std::string id, std::chrono::milliseconds timeout) {
  auto looking = core_.liveAddress(std::move(id), timeout);
  co_return co_await std::move(looking);
}

Subscription CoreClipboardSyncCore::watchNearby(std::function<void(const std::vector<std::string>& ids)> onChange) {
  // The list of ids lives only for the call: a callback that needs it later must copy it.
  return core_.browser().devices.subscribe([onChange = std::move(onChange)](const std::vector<NearbyDevice>& devices) {
    std::vector<std::string> ids;
    for (const auto& device : devices) ids.push_back(device.id);
    onChange(ids);
  });
}

std::unique_ptr<ClipboardPeerClient> CoreClipboardSyncCore::makeClient() const {
  return std::make_unique<VeltoClipboardClient>(core_.makeClient());
}

asio::awaitable<void> VeltoClipboardClient::push(ClipboardItem item, HostPort to, std::string expectedID,
                                                 std::string token) {
  auto pushing = client_.pushClipboard(std::move(item), std::move(to), std::move(expectedID), std::move(token));
  co_await std::move(pushing);
}

asio::awaitable<std::optional<ClipboardItem>> VeltoClipboardClient::current(HostPort at, std::string expectedID,
                                                                            std::string token) {
  auto reading = client_.currentClipboard(std::move(at), std::move(expectedID), std::move(token));
  co_return co_await std::move(reading);
}

// Members are built in the order the header declares them, so `context_`, `ownClock_` and `pool_`
// exist by the time `runtime_` takes them; keep that order. `work_` keeps the loop running while
// no fetch is under way.
PeerRepFetcher::PeerRepFetcher(Clock* clock, ClientTimeouts timeouts)
    : ownClock_(clock ? nullptr : std::make_unique<SystemClock>()),
      runtime_(context_.get_executor(), clock ? *clock : *ownClock_, pool_),
      timeouts_(timeouts),
      work_(asio::make_work_guard(context_)) {}

PeerRepFetcher::~PeerRepFetcher() {
  work_.reset();
  context_.stop();
  // A fetch that starts the thread now finds the loop stopped: nothing answers it.
  std::call_once(started_, [] {});
  // The `call_once` above has either waited for a start under way or used up the flag, so
  // `thread_` no longer changes here. It is not joinable when no fetch ever started it.
  if (thread_.joinable()) thread_.join();
}

std::optional<std::filesystem::path> PeerRepFetcher::fetch(const RepRequest& request) {
  // Shared, because the coroutine can outlast this call: after the wait below gives up, a late
  // `set_value` still has a promise to write to.
  auto result = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto answer = result->get_future();
  const auto runtime = runtime_;
  const auto timeouts = timeouts_;
  // The captures live in the closure and not in the coroutine's frame, so the closure has to last
  // until the coroutine ends. That is why `spawn` is handed the body itself and not an awaitable
  // already made from it.
  auto body = [runtime, timeouts, request, result]() -> asio::awaitable<void> {
    std::optional<std::filesystem::path> file;
    try {
      VeltoClient client(runtime, request.me, timeouts);
      auto fetching = client.fetchClipboardRep(request.itemID, request.rep, request.size, request.at, request.deviceID,
                                               request.token, std::chrono::duration_cast<std::chrono::milliseconds>(deadline));
      auto expiring = runtime.sleep(deadline);
      // The first side to succeed cancels the other: index 0 is the transfer with its file, index
      // 1 the 15 s sleep.
      auto racing = std::move(fetching) || std::move(expiring);
      auto outcome = co_await std::move(racing);
      if (outcome.index() == 0) {
        file = std::get<0>(std::move(outcome));
      } else {
        Loggers::clipboard().info("fetch of {} took longer than {} s", request.rep, deadline.count());
      }
    } catch (const std::exception& error) {
      Loggers::clipboard().info("fetch of {} failed: {}", request.rep, error.what());
    }
    // Reached after a file, an expiry or a caught exception alike, so the caller wakes as soon as
    // the race is over, with no file in the last two cases.
    result->set_value(std::move(file));
  };
  std::call_once(started_, [this] {
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "velto-fetch");
      context_.run();
    });
  });
  // Our loop may have stopped (the application quits): then nothing answers.
  asio::post(context_, [runtime, body = std::move(body)]() mutable { runtime.spawn(std::move(body)); });
  // 15 s and 5 s more make 20 s: the coroutine's own deadline passes first and can still report,
  // while a loop that never answers cannot hold the caller for longer.
  if (answer.wait_for(deadline + std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // dropped unrun
  }
}

}  // namespace velto
