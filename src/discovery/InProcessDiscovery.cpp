/*
 * Answers browses, registrations and resolutions from lists in memory. An operation gets its id
 * from one shared counter and lives in a map under that id until its Subscription ends. Changes to
 * the lists take effect at once, while callbacks are queued through `later` and run only if their
 * operation and the network still exist. Whatever changes the services ends in `announce`, which
 * sends the browses their complete lists again. `daemonDown_` holds the reason for a stop, and its
 * being set is what marks the daemon as stopped.
 */
#include "discovery/InProcessDiscovery.hpp"

#include <algorithm>

#include <asio/post.hpp>
#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

namespace velto {

struct InProcessDiscovery::Browse {
  std::string type;
  StateCallback onState;
  ResultsCallback onResults;
  // The state last queued for `onState`, compared in `tellBrowse` so that an unchanged state is
  // not repeated. It starts empty, so the first state always goes out.
  std::optional<std::pair<BrowseState, std::string>> told;
  // A failed browse stays in the map until its Subscription ends, but is told nothing more.
  bool failed = false;
};

struct InProcessDiscovery::Registration {
  ServiceRegistration wanted;
  RegistrationCallback onEvent;
  // True while this registration's service is in `services_`. It keeps `enter` from adding the
  // service twice.
  bool entered = false;
};

struct InProcessDiscovery::Resolution {
  ServiceEndpoint endpoint;
  Family family;
  ResolveCallback onResult;
};

namespace {

// Calls the callback that `member` picks from the operation, if the operation still runs. The
// operation is kept, and the callback copied, for the call: it may end its own operation.
template <class Operation, class Member, class... Args>
std::function<void()> call(const std::shared_ptr<Operation>& operation, Member member, Args... args) {
  // The arguments are copied now, so the callback reports the state at the time of queuing, even
  // if that has changed by the time it runs.
  return [weak = std::weak_ptr(operation), member, args...] {
    if (const auto running = weak.lock()) {
      const auto callback = (*running).*member;
      if (callback) callback(args...);
    }
  };
}

}  // namespace

InProcessDiscovery::InProcessDiscovery(Runtime runtime) : InProcessDiscovery(std::move(runtime), {loopbackIPv4()}) {}

InProcessDiscovery::InProcessDiscovery(Runtime runtime, std::vector<ResolvedAddress> hostAddresses)
    : runtime_(std::move(runtime)), hostAddresses_(std::move(hostAddresses)) {}

InProcessDiscovery::~InProcessDiscovery() = default;

ServiceEndpoint InProcessDiscovery::endpoint(std::string name, std::string type) {
  return ServiceEndpoint{std::move(name), std::move(type), "local", 1, ServiceEndpoint::Protocol::ipv4};
}

ResolvedAddress InProcessDiscovery::loopbackIPv4(std::uint16_t port) { return ResolvedAddress{"127.0.0.1", false, 1, port}; }

// Posting never runs the function inside the call. So callers hold their Subscription before the
// first callback comes, and a callback cannot change a map that a loop here is still walking.
void InProcessDiscovery::later(std::function<void()> function) const {
  asio::post(runtime_.executor(), [alive = std::weak_ptr(alive_), function = std::move(function)] {
    if (alive.lock()) function();
  });
}

// The domain is ignored: services are picked by type alone.
Subscription InProcessDiscovery::browse(std::string_view type, std::string_view, StateCallback onState,
                                      ResultsCallback onResults) {
  const auto id = nextID_++;
  auto browse = std::make_shared<Browse>();
  browse->type = type;
  browse->onState = std::move(onState);
  browse->onResults = std::move(onResults);
  // The map keeps the browse alive. Queued callbacks hold weak references, so erasing this entry
  // also silences those still waiting.
  browses_[id] = browse;
  ++browsesStarted_;
  tellBrowse(browse);
  // A Subscription may outlive the network, so `this` is touched only after `alive` has been
  // checked.
  return Subscription([this, alive = std::weak_ptr(alive_), id] {
    if (alive.lock()) browses_.erase(id);
  });
}

Subscription InProcessDiscovery::publish(const ServiceRegistration& registration, RegistrationCallback onEvent) {
  const auto id = nextID_++;
  auto entry = std::make_shared<Registration>();
  entry->wanted = registration;
  entry->onEvent = std::move(onEvent);
  registrations_[id] = entry;
  // With the daemon stopped the registration just stays in the map, and `startDaemon` enters it
  // later.
  if (daemonDown_) {
    later(call(entry, &Registration::onEvent, RegistrationEvent{RegistrationEvent::Kind::unavailable, 0, registration.name, *daemonDown_}));
  } else {
    enter(id, entry);
  }
  return Subscription([this, alive = std::weak_ptr(alive_), id] {
    if (!alive.lock()) return;
    registrations_.erase(id);
    // Ids start at 1, so a service placed by `put`, which carries 0, is never removed here.
    std::erase_if(services_, [id](const Entry& entry) { return entry.registration == id; });
    announce();
  });
}

Subscription InProcessDiscovery::resolve(const ServiceEndpoint& endpoint, Family family, ResolveCallback onResult) {
  const auto id = nextID_++;
  auto resolution = std::make_shared<Resolution>(Resolution{endpoint, family, std::move(onResult)});
  resolutions_[id] = resolution;
  using Outcome = std::variant<ResolvedAddress, std::string>;
  if (daemonDown_) {
    later(call(resolution, &Resolution::onResult, Outcome(*daemonDown_)));
  } else {
    const auto found = std::find_if(services_.begin(), services_.end(),
                                    [&](const Entry& entry) { return entry.service.endpoint == endpoint; });
    // An unknown service gets no answer at all, and putting it on the network later does not
    // answer a resolution already waiting. The caller needs its own time limit, as
    // `EndpointResolver::attempt` has.
    if (found != services_.end()) {
      const auto& addresses = found->service.addresses;
      const auto address = std::find_if(addresses.begin(), addresses.end(), [family](const ResolvedAddress& each) {
        return family == Family::any || !each.ipv6;
      });
      if (address != addresses.end()) later(call(resolution, &Resolution::onResult, Outcome(*address)));
    }
  }
  return Subscription([this, alive = std::weak_ptr(alive_), id] {
    if (alive.lock()) resolutions_.erase(id);
  });
}

void InProcessDiscovery::put(Service service) {
  const auto found = std::find_if(services_.begin(), services_.end(),
                                  [&](const Entry& entry) { return entry.service.endpoint == service.endpoint; });
  // Only the service is replaced. The entry keeps its position and its registration id, so a
  // service that a registration announced still leaves with that registration.
  if (found != services_.end()) found->service = std::move(service);
  else services_.push_back(Entry{std::move(service)});
  announce();
}

void InProcessDiscovery::remove(const ServiceEndpoint& endpoint) {
  std::erase_if(services_, [&](const Entry& entry) { return entry.service.endpoint == endpoint; });
  announce();
}

std::vector<InProcessDiscovery::Service> InProcessDiscovery::services() const {
  std::vector<Service> all;
  for (const auto& entry : services_) all.push_back(entry.service);
  return all;
}

void InProcessDiscovery::stopDaemon(std::string reason) {
  daemonDown_ = reason;
  // Services placed by `put` stay in the list: browses see none while the daemon is stopped, and
  // see these again once it starts.
  std::erase_if(services_, [](const Entry& entry) { return entry.registration != 0; });
  for (auto& [id, registration] : registrations_) {
    // Lets `startDaemon` enter the registration again. It then starts from the wanted name, not
    // from an earlier renaming.
    registration->entered = false;
    later(call(registration, &Registration::onEvent,
               RegistrationEvent{RegistrationEvent::Kind::unavailable, 0, registration->wanted.name, reason}));
  }
  for (auto& [id, resolution] : resolutions_)
    later(call(resolution, &Resolution::onResult, std::variant<ResolvedAddress, std::string>(reason)));
  resolutions_.clear();
  announce();
}

void InProcessDiscovery::startDaemon() {
  daemonDown_.reset();
  // The map is walked in id order, so the oldest registration gets first claim on a name. `enter`
  // announces by itself, but the call below is still needed when there is nothing to enter, as
  // browses must hear that the daemon is back.
  for (auto& [id, registration] : registrations_) enter(id, registration);
  announce();
}

void InProcessDiscovery::failBrowses(const std::string& error) {
  for (auto& [id, browse] : browses_) {
    if (browse->failed) continue;
    browse->failed = true;
    // Queued directly, since `tellBrowse` skips failed browses. The empty list goes first, so the
    // listener has dropped its results when it hears of the failure.
    later(call(browse, &Browse::onResults, std::vector<BrowseResult>{}));
    later(call(browse, &Browse::onState, BrowseState::failed, error));
  }
}

std::size_t InProcessDiscovery::browsesRunning() const {
  return static_cast<std::size_t>(
      std::count_if(browses_.begin(), browses_.end(), [](const auto& each) { return !each.second->failed; }));
}

void InProcessDiscovery::announce() {
  for (const auto& [id, browse] : browses_) tellBrowse(browse);
}

void InProcessDiscovery::tellBrowse(const std::shared_ptr<Browse>& browse) {
  if (browse->failed) return;
  const auto state = daemonDown_ ? std::make_pair(BrowseState::waiting, *daemonDown_) : std::make_pair(BrowseState::ready, std::string());
  if (browse->told != state) {
    browse->told = state;
    later(call(browse, &Browse::onState, state.first, state.second));
  }
  // Unlike the state, the results are sent on each call, even when they are unchanged. While the
  // daemon is stopped the list is empty.
  std::vector<BrowseResult> results;
  if (!daemonDown_)
    for (const auto& entry : services_)
      if (entry.service.endpoint.type == browse->type) results.push_back(BrowseResult{entry.service.endpoint, entry.service.txt});
  later(call(browse, &Browse::onResults, results));
}

// A name is taken only within its type, and services placed by `put` count too.
bool InProcessDiscovery::nameTaken(const std::string& name, const std::string& type) const {
  return std::any_of(services_.begin(), services_.end(), [&](const Entry& entry) {
    return entry.service.endpoint.name == name && entry.service.endpoint.type == type;
  });
}

void InProcessDiscovery::enter(std::uint64_t id, const std::shared_ptr<Registration>& registration) {
  if (registration->entered) return;
  auto name = registration->wanted.name;
  // Renames until the name is free: with "Desk" and "Desk #2" taken, the result is "Desk #3".
  // Avahi allocates the new name, so it is copied before being freed.
  while (nameTaken(name, registration->wanted.type)) {
    char* alternative = avahi_alternative_service_name(name.c_str());
    name = alternative;
    avahi_free(alternative);
  }
  Service service{endpoint(name, registration->wanted.type), registration->wanted.txt, hostAddresses_};
  // The shared host addresses carry no port of this registration, so its own is filled into the
  // copies.
  for (auto& address : service.addresses) address.port = registration->wanted.port;
  services_.push_back(Entry{std::move(service), id});
  registration->entered = true;
  using Kind = RegistrationEvent::Kind;
  // Both events carry the final name, renamed or not, and are queued ahead of the browse results
  // that `announce` sends.
  later(call(registration, &Registration::onEvent, RegistrationEvent{Kind::committed, 0, name, ""}));
  later(call(registration, &Registration::onEvent, RegistrationEvent{Kind::registered, 0, name, ""}));
  announce();
}

}  // namespace velto
