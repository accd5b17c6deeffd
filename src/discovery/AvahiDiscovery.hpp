#pragma once

#include <memory>

#include "discovery/Discovery.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

class AvahiSession;

// DNS-SD through the system's Avahi daemon, with Avahi's own client library (libavahi-client)
// over the D-Bus system bus, whose address comes from DBUS_SYSTEM_BUS_ADDRESS as for every
// Avahi client. TXT records are read with a record browser per service, so a changed record
// shows up while browsing.
//
// Avahi's client runs on a thread of its own; each operation's callbacks are handed to the main
// executor. While no daemon answers (no system bus, daemon not running or stopped) browses
// report waiting with Avahi's text for it, registrations report unavailable and resolutions
// fail at once; all of them resume by themselves when a daemon answers again.
//
// Concurrency: main executor only.
class AvahiDiscovery final : public Discovery {
 public:
  explicit AvahiDiscovery(Runtime runtime);
  // Stops Avahi's thread; the daemon withdraws what this process registered.
  ~AvahiDiscovery() override;
  AvahiDiscovery(const AvahiDiscovery&) = delete;
  AvahiDiscovery& operator=(const AvahiDiscovery&) = delete;

  Subscription browse(std::string_view type, std::string_view domain, StateCallback onState,
                    ResultsCallback onResults) override;
  Subscription publish(const ServiceRegistration& registration, RegistrationCallback onEvent) override;
  Subscription resolve(const ServiceEndpoint& endpoint, Family family, ResolveCallback onResult) override;

 private:
  std::shared_ptr<AvahiSession> session_;
};

}  // namespace velto
