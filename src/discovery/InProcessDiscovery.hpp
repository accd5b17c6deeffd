#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/Discovery.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

// A local network inside the process, for tests: the services that its registrations announce
// and those a test places on it, one daemon that the test can stop and start, and browses that
// a test can make fail. It behaves as AvahiDiscovery does: callbacks come in a later turn of the
// runtime's executor; while the daemon is stopped browses wait, registrations are unavailable
// and resolutions fail; a registration whose name is taken is renamed as Avahi renames it.
//
// Concurrency: main executor only.
class InProcessDiscovery final : public Discovery {
 public:
  struct Service {
    ServiceEndpoint endpoint;
    std::optional<Bytes> txt;
    // What resolving the service finds: the first address of the family asked for. None of
    // that family: the resolution never answers.
    std::vector<ResolvedAddress> addresses;
  };

  // `hostAddresses`: where the services that this network's registrations announce resolve to
  // (their ports are the registrations' own); 127.0.0.1 unless given.
  explicit InProcessDiscovery(Runtime runtime);
  InProcessDiscovery(Runtime runtime, std::vector<ResolvedAddress> hostAddresses);
  ~InProcessDiscovery() override;
  InProcessDiscovery(const InProcessDiscovery&) = delete;
  InProcessDiscovery& operator=(const InProcessDiscovery&) = delete;

  // It stands for a network, as tests use it, unless told that nothing outside the process
  // sees it (a receiver that is not to be announced).
  bool reachesNetwork() const override { return reachesNetwork_; }
  void setReachesNetwork(bool reaches) { reachesNetwork_ = reaches; }
  Subscription browse(std::string_view type, std::string_view domain, StateCallback onState,
                    ResultsCallback onResults) override;
  Subscription publish(const ServiceRegistration& registration, RegistrationCallback onEvent) override;
  Subscription resolve(const ServiceEndpoint& endpoint, Family family, ResolveCallback onResult) override;

  // A service of another host: added, or replacing the one with the same endpoint.
  void put(Service service);
  void remove(const ServiceEndpoint& endpoint);
  // Every service on the network, in the order they appeared.
  std::vector<Service> services() const;

  void stopDaemon(std::string reason = "Daemon not running");
  void startDaemon();
  // Every browse running now fails with this error and ends.
  void failBrowses(const std::string& error);

  // How many browses were started, and how many are running now.
  std::size_t browsesStarted() const { return browsesStarted_; }
  std::size_t browsesRunning() const;

  // An endpoint on this network: interface 1, seen over IPv4, in "local".
  static ServiceEndpoint endpoint(std::string name, std::string type = "_velto._tcp");
  static ResolvedAddress loopbackIPv4(std::uint16_t port = 0);

 private:
  struct Browse;
  struct Registration;
  struct Resolution;
  struct Entry {
    Service service;
    std::uint64_t registration = 0;  // 0: placed by the test
  };

  void later(std::function<void()> function) const;
  void announce();
  void tellBrowse(const std::shared_ptr<Browse>& browse);
  void enter(std::uint64_t id, const std::shared_ptr<Registration>& registration);
  bool nameTaken(const std::string& name, const std::string& type) const;

  Runtime runtime_;
  const std::vector<ResolvedAddress> hostAddresses_;
  std::vector<Entry> services_;
  std::optional<std::string> daemonDown_;
  std::uint64_t nextID_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Browse>> browses_;
  std::map<std::uint64_t, std::shared_ptr<Registration>> registrations_;
  std::map<std::uint64_t, std::shared_ptr<Resolution>> resolutions_;
  std::size_t browsesStarted_ = 0;
  bool reachesNetwork_ = true;
  // Callbacks posted before the network goes find this expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velto
