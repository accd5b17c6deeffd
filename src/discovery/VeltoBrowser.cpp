/*
 * Keeps one browse of the network running while at least one holder wants it, and turns its
 * results into the observable device list. The first hold starts the browse; the last release
 * leaves a task that stops it after the linger. The browse reports back through two callbacks:
 * results replace the whole list, and state changes set the flag that ends look-ups early or, on
 * failure, stop the browse and schedule another start. Look-ups take a hold of their own and poll
 * the list. Delayed tasks reach the browser through a weak pointer and check the hold count again
 * after their sleep.
 */
#include "discovery/VeltoBrowser.hpp"

#include <algorithm>
#include <unordered_map>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/logger.h>

#include "discovery/TXTRecord.hpp"
#include "kit/DeviceName.hpp"
#include "kit/Text.hpp"
#include "kit/Velto.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "runtime/Loggers.hpp"

namespace velto {
namespace {

// Sleeps until `deadline`; a sleep cut short by cancellation just ends early.
asio::awaitable<bool> sleepUntilOrCancelled(Clock& clock, Clock::time_point deadline) {
  auto wait = asyncSleepUntil(clock, deadline, asio::experimental::as_tuple(asio::use_awaitable));
  const auto [error] = co_await std::move(wait);
  co_return !error;
}

}  // namespace

VeltoBrowser::VeltoBrowser(Runtime runtime, Discovery& discovery, std::string ownID)
    : runtime_(std::move(runtime)),
      discovery_(discovery),
      ownID_(std::move(ownID)),
      self_(std::make_shared<VeltoBrowser*>(this)) {}

VeltoBrowser::~VeltoBrowser() { lingerTask_.cancel(); }

void VeltoBrowser::hold() {
  ++holders_;
  // The count goes up before anything else, so a linger task that has finished its sleep but not
  // yet run on finds a holder and leaves the browse alone.
  if (lingerTask_) {
    lingerTask_.cancel();
    lingerTask_ = Task();
  }
  start();
}

void VeltoBrowser::release(std::chrono::milliseconds linger) {
  holders_ = std::max(holders_ - 1, 0);
  if (holders_ > 0) return;
  lingerTask_.cancel();
  // Fixed here and not inside the task, so the linger counts from the release even if the task
  // first runs later.
  const auto deadline = runtime_.now() + linger;
  lingerTask_ = runtime_.spawn([weak = std::weak_ptr(self_), clock = &runtime_.clock(), deadline]() -> asio::awaitable<void> {
    auto sleep = sleepUntilOrCancelled(*clock, deadline);
    const bool slept = co_await std::move(sleep);
    const auto self = weak.lock();
    // A sleep cut short means a new hold or a newer release took over, so only a full sleep with
    // still no holder may stop the browse.
    if (!slept || !self || (*self)->holders_ != 0) co_return;
    (*self)->stop();
  });
}

std::optional<NearbyDevice> VeltoBrowser::device(const std::string& id) const {
  const auto& list = devices.get();
  const auto found = std::find_if(list.begin(), list.end(), [&](const NearbyDevice& device) { return device.id == id; });
  if (found == list.end()) return std::nullopt;
  return *found;
}

// Polls the list instead of subscribing to it. With a timeout of 400 ms and a poll every 150 ms it
// looks at 0, 150 and 300 ms, wakes at 450 ms, leaves the loop and looks one last time, so a
// device that came during the last pause is still returned.
asio::awaitable<std::optional<NearbyDevice>> VeltoBrowser::lookUp(std::string id, std::chrono::milliseconds timeout) {
  if (auto found = device(id)) co_return found;
  hold();
  // However the look-up ends (found, deadline, cancelled), its hold goes with a linger.
  struct Release {
    std::weak_ptr<VeltoBrowser*> browser;
    ~Release() {
      if (const auto self = browser.lock()) (*self)->release(lookUpLinger);
    }
  } release{self_};
  const auto deadline = runtime_.now() + timeout;
  while (runtime_.now() < deadline) {
    if (auto found = device(id)) co_return found;
    // Nothing can show up while discovery cannot run (no daemon, say): no point in waiting.
    if (blocked_) break;
    auto pause = runtime_.sleep(lookUpPollInterval);
    co_await std::move(pause);
  }
  co_return device(id);
}

asio::awaitable<std::optional<NearbyDevice>> VeltoBrowser::find(std::string id, std::chrono::milliseconds chance) {
  if (auto found = device(id)) co_return found;
  auto left = chance;
  if (isBrowsing.get() && browsingSince_) {
    const auto ran = runtime_.now() - *browsingSince_;
    if (ran >= chance) co_return std::nullopt;
    // Rounded up so that a remainder below one millisecond does not become a zero timeout. With a
    // chance of 3 s and a browse that has run for 1.2 s, 1.8 s are left.
    left = std::chrono::ceil<std::chrono::milliseconds>(chance - ran);
  }
  auto lookingUp = lookUp(std::move(id), left);
  co_return co_await std::move(lookingUp);
}

void VeltoBrowser::start() {
  if (isBrowsing.get()) return;
  // A failure leaves this set after the browse has stopped; uncleared, it would end the first
  // look-up on the new browse before that had a chance to report.
  blocked_ = false;
  browsingSince_ = runtime_.now();
  auto onState = [this](BrowseState state, const std::string& error) { changeState(state, error); };
  auto onResults = [this](const std::vector<BrowseResult>& results) { devices.set(acceptedDevices(results, ownID_)); };
  browse_ = discovery_.browse(Velto::serviceType, Velto::serviceDomain, std::move(onState), std::move(onResults));
  isBrowsing.set(true);
}

void VeltoBrowser::stop() {
  browse_.disconnect();
  browsingSince_.reset();
  isBrowsing.set(false);
  devices.set({});
}

// Tries again after a fixed delay. If a new hold has started browsing meanwhile, start() returns
// without a second browse; if nobody holds the browser by then, nothing happens.
void VeltoBrowser::restart() {
  const auto deadline = runtime_.now() + restartDelay;
  runtime_.spawn([weak = std::weak_ptr(self_), clock = &runtime_.clock(), deadline]() -> asio::awaitable<void> {
    auto sleep = sleepUntilOrCancelled(*clock, deadline);
    co_await std::move(sleep);
    const auto self = weak.lock();
    if (self && (*self)->holders_ > 0) (*self)->start();
  });
}

void VeltoBrowser::changeState(BrowseState state, const std::string& error) {
  switch (state) {
    case BrowseState::ready:
      blocked_ = false;
      lastError.set(std::nullopt);
      break;
    case BrowseState::waiting:
      blocked_ = true;
      // Said once for as long as the reason stays the same.
      if (lastError.set(error)) Loggers::discovery().warn("Browsing waits: {}", error);
      break;
    case BrowseState::failed:
      blocked_ = true;
      if (lastError.set(error)) Loggers::discovery().warn("Browsing failed: {}; trying again while held", error);
      // Stopping comes first, as start() does nothing while isBrowsing is still true. It also
      // empties the list, though holders remain.
      stop();
      restart();
      break;
  }
}

std::vector<NearbyDevice> VeltoBrowser::acceptedDevices(const std::vector<BrowseResult>& results,
                                                        const std::string& ownID) {
  const auto version = std::to_string(Velto::protocolVersion);
  std::vector<NearbyDevice> accepted;
  std::unordered_map<std::string, std::size_t> seen;
  for (const auto& result : results) {
    // Compared as text, so a record without a version, or with one written differently such as a
    // leading zero, is skipped.
    if (!result.txt || TXTRecord::value(*result.txt, "v") != version) continue;
    const auto announcedID = TXTRecord::value(*result.txt, "id");
    if (!announcedID) continue;
    auto id = Ascii::lowercase(*announcedID);
    // The announced id is lowercase by now while ownID is compared as given, so ownID has to be
    // lowercase for this device to be left out.
    if (!VeltoCrypto::isDeviceID(id) || id == ownID) continue;
    // The first announcement names the device; the others are kept as further places to try,
    // as one of them may be the device and the first another one claiming its id.
    if (const auto first = seen.find(id); first != seen.end()) {
      accepted[first->second].otherEndpoints.push_back(result.endpoint);
      continue;
    }
    const auto announcedName = TXTRecord::value(*result.txt, "n");
    // Names come from the network: shown and written as JSON, so kept valid UTF-8 and without
    // what could hide or disguise text.
    auto name = DeviceName::fromPeer(announcedName && !announcedName->empty() ? *announcedName : result.endpoint.name);
    const auto platform = devicePlatformFromRaw(TXTRecord::value(*result.txt, "p").value_or(""));
    // The size before the push is the index of the new entry. These indexes hold only until the
    // sort, which therefore waits until all results are read. The id is copied here because the
    // next line moves it away.
    seen.emplace(id, accepted.size());
    accepted.push_back(NearbyDevice{std::move(id), std::move(name), platform.value_or(DevicePlatform::windows), result.endpoint});
  }
  // Stable, so devices with equal names keep the order in which they were announced.
  std::stable_sort(accepted.begin(), accepted.end(), [](const NearbyDevice& a, const NearbyDevice& b) {
    return Text::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
  });
  return accepted;
}

}  // namespace velto
