#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/ServiceEndpoint.hpp"
#include "platform/Bytes.hpp"
#include "runtime/Signal.hpp"

namespace velto {

// One service that a browse sees, and its TXT record (the raw DNS-SD TXT data) once known.
struct BrowseResult {
  ServiceEndpoint endpoint;
  std::optional<Bytes> txt;

  bool operator==(const BrowseResult&) const = default;
};

// How a browse is doing: ready (browsing), waiting (nothing answers now; it goes on by itself
// when something does) or failed (it has stopped; its owner starts a new one).
enum class BrowseState { ready, waiting, failed };

// A service to announce on all interfaces, in the default registration domain, on this host.
struct ServiceRegistration {
  std::string name;  // instance name, at most 63 bytes of UTF-8
  std::string type;  // "_velto._tcp"
  std::uint16_t port = 0;
  Bytes txt;         // DNS-SD TXT data
};

// What happens to a registration, in the order it happens.
struct RegistrationEvent {
  enum class Kind {
    committed,    // the daemon took it under `name`
    rejected,     // the daemon refused it with error `code`; nothing further comes
    registered,   // it is established on the network under `name` (renamed after a conflict)
    failed,       // the daemon reported error `code` for the service `name`
    unavailable,  // no daemon answers (`reason`): not announced; committed again once one does
  };
  Kind kind = Kind::committed;
  int code = 0;
  std::string name;
  std::string reason;
};

// An address that a service's name resolved to.
struct ResolvedAddress {
  std::string address;  // numeric IPv4 or IPv6 text, without a zone
  bool ipv6 = false;
  std::int32_t interfaceIndex = ServiceEndpoint::anyInterface;  // where it was found
  std::uint16_t port = 0;

  bool operator==(const ResolvedAddress&) const = default;
};

// DNS-SD as the browser, the advertiser and the endpoint resolver need it: browsing with TXT
// records, registering a service, resolving a browsed service to an address. AvahiDiscovery
// speaks to the system's Avahi daemon; InProcessDiscovery is a network inside the process, for
// tests.
//
// Every operation is a subscription: it runs until the returned Subscription is destroyed (or
// disconnected), which also withdraws a registration. Callbacks run on the main executor, never
// inside the call that starts the operation and never after its Subscription is gone.
//
// Concurrency: main executor only.
class Discovery {
 public:
  enum class Family { ipv4, any };

  using StateCallback = std::function<void(BrowseState, const std::string& error)>;
  // The complete current set of results, after each change.
  using ResultsCallback = std::function<void(const std::vector<BrowseResult>&)>;
  using RegistrationCallback = std::function<void(const RegistrationEvent&)>;
  // The address, or the text of the error that ended the resolution. Called at most once.
  using ResolveCallback = std::function<void(const std::variant<ResolvedAddress, std::string>&)>;

  virtual ~Discovery() = default;

  // Whether what is published here is announced on the network (not so for a directory inside
  // the process).
  virtual bool reachesNetwork() const { return true; }

  // Browses for services of `type` in `domain`, reading each one's TXT record.
  [[nodiscard]] virtual Subscription browse(std::string_view type, std::string_view domain, StateCallback onState,
                                          ResultsCallback onResults) = 0;
  [[nodiscard]] virtual Subscription publish(const ServiceRegistration& registration,
                                           RegistrationCallback onEvent) = 0;
  // Resolves a browsed service to one address of the family, without a time limit of its own.
  [[nodiscard]] virtual Subscription resolve(const ServiceEndpoint& endpoint, Family family,
                                           ResolveCallback onResult) = 0;
};

}  // namespace velto
