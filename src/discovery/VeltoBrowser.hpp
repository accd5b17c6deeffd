#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "discovery/Discovery.hpp"
#include "kit/NearbyDevice.hpp"
#include "runtime/Observable.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

// The peers that this device sees on the local network: an observable list, sorted by name, of
// the "_velto._tcp" services in "local." whose TXT record speaks this protocol version and names
// a device other than this one. It browses only while somebody holds it; screens hold it while
// they show nearby devices and release it with a linger, so that a screen that comes back soon
// finds the list still filled.
//
//   browser.hold();                          // browsing starts (if it was not running)
//   auto device = co_await browser.lookUp(id, 3s);
//   browser.release(5s);                     // stops 5 s later unless held again
//
// Every hold() must be paired with one release(). The hub owns the one browser of a process.
//
// Concurrency: main executor only.
class VeltoBrowser {
 public:
  static constexpr auto restartDelay = std::chrono::seconds(2);
  static constexpr auto lookUpPollInterval = std::chrono::milliseconds(150);
  static constexpr auto lookUpLinger = std::chrono::seconds(5);

  VeltoBrowser(Runtime runtime, Discovery& discovery, std::string ownID);
  ~VeltoBrowser();
  VeltoBrowser(const VeltoBrowser&) = delete;
  VeltoBrowser& operator=(const VeltoBrowser&) = delete;

  // Adds a hold: a pending linger stop is called off, and browsing starts if it is not running.
  void hold();
  // Removes a hold (never below none); after the last one, stops browsing once `linger` has
  // passed unless a hold comes first. A zero linger stops in a later turn, not inside release.
  void release(std::chrono::milliseconds linger);

  // The listed device with exactly this id.
  std::optional<NearbyDevice> device(const std::string& id) const;
  // The device with this id, waiting for it up to `timeout` (holding the browser meanwhile and
  // releasing it with a 5 s linger); none when it has not shown up by then, or as soon as the
  // browse says it waits or failed (discovery cannot run: nothing would show up). A device already
  // listed comes back at once without a hold. Cancelling the calling task ends the wait at once
  // (with operation_aborted) and still releases.
  asio::awaitable<std::optional<NearbyDevice>> lookUp(std::string id, std::chrono::milliseconds timeout);
  // The device with this id once browsing has had `chance` to find it: a listed device at once;
  // none at once from a browse that has run that long already; else a look-up for what is left
  // of `chance` (all of it when nothing browses). A browse that has just started has not heard
  // from the network yet: its empty list says nothing about where a device is.
  asio::awaitable<std::optional<NearbyDevice>> find(std::string id, std::chrono::milliseconds chance);

  // The accepted peers, sorted by name; empty whenever the browser is stopped.
  Observable<std::vector<NearbyDevice>> devices;
  // From the start of browsing until it stops, also while it waits.
  Observable<bool> isBrowsing{false};
  // The text of the last waiting or failed state; cleared when browsing is ready.
  Observable<std::optional<std::string>> lastError;

  // The devices that these results announce, as the list shows them.
  static std::vector<NearbyDevice> acceptedDevices(const std::vector<BrowseResult>& results, const std::string& ownID);

 private:
  void start();
  void stop();
  void restart();
  void changeState(BrowseState state, const std::string& error);

  Runtime runtime_;
  Discovery& discovery_;
  const std::string ownID_;
  Subscription browse_;
  int holders_ = 0;
  // When the current browse started; none while none runs.
  std::optional<Clock::time_point> browsingSince_;
  // The current browse said it waits or failed, and has not been ready since.
  bool blocked_ = false;
  Task lingerTask_;
  // Tasks hold this weakly: they do nothing once the browser is gone.
  std::shared_ptr<VeltoBrowser*> self_;
};

}  // namespace velto
