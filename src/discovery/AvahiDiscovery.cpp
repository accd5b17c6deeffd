/*
 * Browses, registers and resolves DNS-SD services with libavahi-client, using one operation object
 * per call. Each public method wraps the caller's callbacks in an Outlet, builds the operation and
 * lets subscription post it to the session's thread, where sync creates, keeps or drops the Avahi
 * objects according to the current Link. What Avahi reports travels back through send to the main
 * executor, which discards it if the Subscription has gone. Once posted, an operation's own state
 * is used on the session's thread and the Outlet's fields on the main executor, so neither side
 * needs a lock.
 */
#include "discovery/AvahiDiscovery.hpp"

#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "discovery/AvahiSession.hpp"

namespace velto {
namespace {

// DNS class IN and record type TXT.
constexpr std::uint16_t dnsClassIN = 1;
constexpr std::uint16_t dnsTypeTXT = 16;

// The main executor's end of an operation: its callbacks, which nothing reaches once the
// operation's Subscription has gone.
template <class Callbacks>
struct Outlet {
  Callbacks callbacks;
  bool closed = false;  // main executor only
};

// From Avahi's thread: runs `call` with the callbacks on the main executor, unless closed by then.
template <class Callbacks, class Call>
void send(const AvahiSession& session, const std::shared_ptr<Outlet<Callbacks>>& outlet, Call call) {
  // The closed check has to run inside the posted function, not here: closed belongs to the main
  // executor, and the Subscription may go between this post and its turn. The shared outlet stays
  // alive for that late run.
  session.toMain([outlet, call = std::move(call)] {
    if (outlet->closed) return;
    // A copy: the callback may end its own operation, which drops the outlet's callbacks.
    const auto callbacks = outlet->callbacks;
    call(callbacks);
  });
}

template <class Callbacks>
Subscription subscription(const std::shared_ptr<AvahiSession>& session,
                        std::shared_ptr<AvahiSession::Operation> operation,
                        std::shared_ptr<Outlet<Callbacks>> outlet) {
  // Starting and ending both go through the session's queue, which runs in order, so remove cannot
  // overtake add. The raw pointer suffices because the queue belongs to the session; a shared one
  // held in that queue would keep the session alive.
  session->post([raw = session.get(), operation] { raw->add(operation); });
  return Subscription([weak = std::weak_ptr(session), operation, outlet] {
    // Takes effect at once on the main executor, while Avahi's side ends later on its own thread;
    // results posted in between meet closed and are dropped.
    outlet->closed = true;
    outlet->callbacks = Callbacks{};
    if (const auto session = weak.lock()) session->post([raw = session.get(), operation] { raw->remove(operation); });
  });
}

ServiceEndpoint::Protocol protocolOf(AvahiProtocol protocol) {
  switch (protocol) {
    case AVAHI_PROTO_INET: return ServiceEndpoint::Protocol::ipv4;
    case AVAHI_PROTO_INET6: return ServiceEndpoint::Protocol::ipv6;
    default: return ServiceEndpoint::Protocol::unspecified;
  }
}

AvahiProtocol avahiProtocol(ServiceEndpoint::Protocol protocol) {
  switch (protocol) {
    case ServiceEndpoint::Protocol::ipv4: return AVAHI_PROTO_INET;
    case ServiceEndpoint::Protocol::ipv6: return AVAHI_PROTO_INET6;
    case ServiceEndpoint::Protocol::unspecified: break;
  }
  return AVAHI_PROTO_UNSPEC;
}

std::string errorOf(AvahiClient* client) { return avahi_strerror(avahi_client_errno(client)); }

struct BrowseCallbacks {
  Discovery::StateCallback onState;
  Discovery::ResultsCallback onResults;
};

// A service browser, and a record browser for the TXT record of each service it finds.
class AvahiBrowse final : public AvahiSession::Operation {
 public:
  AvahiBrowse(AvahiSession& session, std::string type, std::string domain,
              std::shared_ptr<Outlet<BrowseCallbacks>> outlet)
      : session_(session), type_(std::move(type)), domain_(std::move(domain)), outlet_(std::move(outlet)) {}

  // May see the same link twice, so it acts on the difference: no client drops everything, a
  // client without a browser starts one, and a running browser is left alone. link.running is not
  // looked at, since browsing does not depend on this host's name being established.
  void sync(const AvahiSession::Link& link) override {
    if (failed_) return;
    if (!link.client) {
      drop(true);
      report(BrowseState::waiting, link.reason);
      return;
    }
    if (browser_) return;
    browser_ = avahi_service_browser_new(link.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(), domain_.c_str(),
                                         AvahiLookupFlags(0), &AvahiBrowse::browsed, this);
    if (!browser_) return fail(errorOf(link.client));
    client_ = link.client;
    report(BrowseState::ready, "");
  }

  void close() override { drop(false); }

 private:
  // Interface, protocol (IPv4 first), name, type, domain: the order in which results are given.
  using Key = std::tuple<std::int32_t, int, std::string, std::string, std::string>;
  // Its address is the userdata of its record browser, so it lives behind a unique_ptr and must
  // outlive txtBrowser; owner leads txtChanged back to the browse.
  struct Service {
    AvahiBrowse* owner;
    ServiceEndpoint endpoint;
    AvahiRecordBrowser* txtBrowser = nullptr;
    std::optional<Bytes> txt;
  };

  // The same service seen on two interfaces, or over both IPv4 and IPv6, gets separate keys and so
  // separate results: one name on interface 2 over both protocols gives two entries.
  static Key keyOf(const ServiceEndpoint& endpoint) {
    return {endpoint.interfaceIndex, static_cast<int>(endpoint.protocol), endpoint.name, endpoint.type, endpoint.domain};
  }

  static void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                      AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                      AvahiLookupResultFlags, void* userdata) {
    auto& self = *static_cast<AvahiBrowse*>(userdata);
    switch (event) {
      case AVAHI_BROWSER_NEW:
      case AVAHI_BROWSER_REMOVE: {
        const ServiceEndpoint endpoint{name, type, domain, interface, protocolOf(protocol)};
        if (event == AVAHI_BROWSER_NEW) self.found(endpoint);
        else self.lost(endpoint);
        break;
      }
      case AVAHI_BROWSER_FAILURE:
        self.fail(errorOf(avahi_service_browser_get_client(browser)));
        break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  static void txtChanged(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
                         std::uint16_t, std::uint16_t, const void* rdata, std::size_t size, AvahiLookupResultFlags,
                         void* userdata) {
    auto& service = *static_cast<Service*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(rdata);
    if (event == AVAHI_BROWSER_NEW) {
      service.txt = Bytes(bytes, bytes + size);
    } else if (event == AVAHI_BROWSER_REMOVE) {
      // A replaced record may be announced before the old one goes.
      if (!service.txt || *service.txt != Bytes(bytes, bytes + size)) return;
      // When record A is replaced by B, the order NEW B, REMOVE A finds B stored and returns
      // above. In the order REMOVE A, NEW B, the record is cleared here and then set again.
      service.txt.reset();
    } else {
      return;
    }
    service.owner->publishResults();
  }

  void found(const ServiceEndpoint& endpoint) {
    auto& slot = services_[keyOf(endpoint)];
    if (slot) return;
    slot = std::make_unique<Service>(Service{this, endpoint, nullptr, std::nullopt});
    char fullName[AVAHI_DOMAIN_NAME_MAX];
    // If the name cannot be joined or the record browser cannot be made, txtBrowser stays null and
    // the service is still listed, just without TXT. The record browser is tied to the interface
    // and protocol the service was seen on, so what it finds belongs to this entry.
    if (avahi_service_name_join(fullName, sizeof fullName, endpoint.name.c_str(), endpoint.type.c_str(),
                                endpoint.domain.c_str()) == AVAHI_OK)
      slot->txtBrowser = avahi_record_browser_new(client_, endpoint.interfaceIndex, avahiProtocol(endpoint.protocol),
                                                  fullName, dnsClassIN, dnsTypeTXT, AvahiLookupFlags(0),
                                                  &AvahiBrowse::txtChanged, slot.get());
    publishResults();
  }

  void lost(const ServiceEndpoint& endpoint) {
    const auto found = services_.find(keyOf(endpoint));
    if (found == services_.end()) return;
    if (found->second->txtBrowser) avahi_record_browser_free(found->second->txtBrowser);
    services_.erase(found);
    publishResults();
  }

  void fail(const std::string& error) {
    failed_ = true;
    drop(true);
    report(BrowseState::failed, error);
  }

  // Frees the record browsers first, then the Services they point to, then the service browser,
  // and leaves nothing behind that a second call could free again. tell is false on close, when
  // nobody is left to hear about an empty list.
  void drop(bool tell) {
    const bool hadServices = !services_.empty();
    for (auto& [key, service] : services_)
      if (service->txtBrowser) avahi_record_browser_free(service->txtBrowser);
    services_.clear();
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
    client_ = nullptr;
    if (tell && hadServices) publishResults();
  }

  // Builds the whole list from the map, so the order follows Key however the services arrived. The
  // posted function gets a list of its own, since services_ must not be read from the main
  // executor.
  void publishResults() {
    std::vector<BrowseResult> results;
    for (const auto& [key, service] : services_) results.push_back(BrowseResult{service->endpoint, service->txt});
    send(session_, outlet_, [results = std::move(results)](const BrowseCallbacks& callbacks) { callbacks.onResults(results); });
  }

  void report(BrowseState state, const std::string& error) {
    const auto now = std::make_pair(state, error);
    // Only consecutive repeats are swallowed: with the same error text, waiting, waiting, ready,
    // waiting reaches the owner as waiting, ready, waiting.
    if (reported_ == now) return;
    reported_ = now;
    send(session_, outlet_, [now](const BrowseCallbacks& callbacks) { callbacks.onState(now.first, now.second); });
  }

  AvahiSession& session_;
  const std::string type_;
  const std::string domain_;
  const std::shared_ptr<Outlet<BrowseCallbacks>> outlet_;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::map<Key, std::unique_ptr<Service>> services_;
  std::optional<std::pair<BrowseState, std::string>> reported_;
  bool failed_ = false;
};

struct RegistrationCallbacks {
  Discovery::RegistrationCallback onEvent;
};

// An entry group holding one service, made again whenever the daemon comes back.
class AvahiPublish final : public AvahiSession::Operation {
 public:
  AvahiPublish(AvahiSession& session, ServiceRegistration registration,
               std::shared_ptr<Outlet<RegistrationCallbacks>> outlet)
      : session_(session), registration_(std::move(registration)), name_(registration_.name), outlet_(std::move(outlet)) {}

  // Unless the service was rejected, there are three cases: no client, so no group and the owner
  // told once per reason; a client whose host name is not settled, so no group and no event; or a
  // running client, which gets one group that later syncs leave alone.
  void sync(const AvahiSession::Link& link) override {
    if (rejected_) return;
    if (!link.client) {
      drop();
      // Losing the daemon can sync twice with the same text, once for the old client and once for
      // the new one that waits; comparing reasons makes that one event.
      if (unavailableReason_ != link.reason) {
        unavailableReason_ = link.reason;
        tell({RegistrationEvent::Kind::unavailable, 0, name_, link.reason});
      }
      return;
    }
    // The daemon is (re)establishing its host name: services go back once it has.
    if (!link.running) return drop();
    if (group_) return;
    // Forgotten once a client can register again, so that a later outage with the same text is
    // told anew.
    unavailableReason_.reset();
    group_ = avahi_entry_group_new(link.client, &AvahiPublish::groupChanged, this);
    const int error = group_ ? addAndCommit() : avahi_client_errno(link.client);
    if (error != AVAHI_OK) {
      rejected_ = true;
      drop();
      tell({RegistrationEvent::Kind::rejected, error, name_, avahi_strerror(error)});
      return;
    }
    tell({RegistrationEvent::Kind::committed, 0, name_, ""});
  }

  void close() override { drop(); }

 private:
  // Avahi's convention for a name that is taken: "Name" becomes "Name #2", then "Name #3".
  void rename() {
    // The text is allocated by Avahi and copied before avahi_free; when it is null the old name
    // stays. Only name_ changes, not registration_.name, so an altered name is also the one
    // offered when a new group is made later.
    char* alternative = avahi_alternative_service_name(name_.c_str());
    if (!alternative) return;
    name_ = alternative;
    avahi_free(alternative);
  }

  int addAndCommit() {
    AvahiStringList* txt = nullptr;
    if (avahi_string_list_parse(registration_.txt.data(), registration_.txt.size(), &txt) < 0) return AVAHI_ERR_INVALID_RECORD;
    int error = AVAHI_OK;
    // A service of this host may hold the name already; the daemon tells at once.
    constexpr int maxRenames = 100;
    // renames goes from 0 to 100, so at most 101 attempts are made; with "Name" and "Name #2"
    // taken, the third pass offers "Name #3". If the last attempt collides too,
    // AVAHI_ERR_COLLISION is returned and nothing is committed.
    for (int renames = 0; renames <= maxRenames; ++renames) {
      error = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                   name_.c_str(), registration_.type.c_str(), nullptr, nullptr,
                                                   registration_.port, txt);
      if (error != AVAHI_ERR_COLLISION) break;
      rename();
    }
    avahi_string_list_free(txt);
    return error == AVAHI_OK ? avahi_entry_group_commit(group_) : error;
  }

  static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto& self = *static_cast<AvahiPublish*>(userdata);
    // Called from inside avahi_entry_group_new before group_ is set.
    if (self.group_ && self.group_ != group) return;
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self.tell({RegistrationEvent::Kind::registered, 0, self.name_, ""});
        break;
      case AVAHI_ENTRY_GROUP_COLLISION: {
        // Another host announces the name.
        self.rename();
        avahi_entry_group_reset(group);
        // A successful refill sends no second committed event; the owner learns the new name from
        // the registered event, which carries name_.
        if (const int error = self.addAndCommit(); error != AVAHI_OK)
          self.tell({RegistrationEvent::Kind::failed, error, self.name_, avahi_strerror(error)});
        break;
      }
      case AVAHI_ENTRY_GROUP_FAILURE: {
        const int error = avahi_client_errno(avahi_entry_group_get_client(group));
        self.tell({RegistrationEvent::Kind::failed, error, self.name_, avahi_strerror(error)});
        break;
      }
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  void drop() {
    if (group_) avahi_entry_group_free(group_);
    group_ = nullptr;
  }

  void tell(RegistrationEvent event) {
    send(session_, outlet_, [event = std::move(event)](const RegistrationCallbacks& callbacks) { callbacks.onEvent(event); });
  }

  AvahiSession& session_;
  const ServiceRegistration registration_;
  std::string name_;
  const std::shared_ptr<Outlet<RegistrationCallbacks>> outlet_;
  AvahiEntryGroup* group_ = nullptr;
  std::optional<std::string> unavailableReason_;
  bool rejected_ = false;
};

struct ResolveCallbacks {
  Discovery::ResolveCallback onResult;
};

// A service resolver, asked for one address of a family; it ends with the first answer.
class AvahiResolve final : public AvahiSession::Operation {
 public:
  AvahiResolve(AvahiSession& session, ServiceEndpoint endpoint, Discovery::Family family,
               std::shared_ptr<Outlet<ResolveCallbacks>> outlet)
      : session_(session), endpoint_(std::move(endpoint)), family_(family), outlet_(std::move(outlet)) {}

  void sync(const AvahiSession::Link& link) override {
    if (finished_) return;
    if (!link.client) return finish(link.reason);
    if (resolver_) return;
    // The address family is asked for separately from the protocol the service was seen on, so a
    // service browsed over IPv6 can still be resolved to an IPv4 address.
    const AvahiProtocol addressFamily = family_ == Discovery::Family::ipv4 ? AVAHI_PROTO_INET : AVAHI_PROTO_UNSPEC;
    resolver_ = avahi_service_resolver_new(link.client, endpoint_.interfaceIndex, avahiProtocol(endpoint_.protocol),
                                           endpoint_.name.c_str(), endpoint_.type.c_str(), endpoint_.domain.c_str(),
                                           addressFamily, AvahiLookupFlags(0), &AvahiResolve::resolved, this);
    if (!resolver_) finish(errorOf(link.client));
  }

  void close() override { drop(); }
  bool finished() const override { return finished_; }

 private:
  static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                       const char*, const char*, const char*, const char*, const AvahiAddress* address,
                       std::uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto& self = *static_cast<AvahiResolve*>(userdata);
    if (event != AVAHI_RESOLVER_FOUND || !address)
      return self.finish(errorOf(avahi_service_resolver_get_client(resolver)));
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    self.finish(ResolvedAddress{text, address->proto == AVAHI_PROTO_INET6, interface, port});
  }

  // The one way out, for an address as well as an error. It frees the resolver, even from inside
  // that resolver's callback, so no second answer can come; the session forgets the operation at
  // its next add or link change.
  void finish(std::variant<ResolvedAddress, std::string> outcome) {
    drop();
    finished_ = true;
    send(session_, outlet_, [outcome = std::move(outcome)](const ResolveCallbacks& callbacks) { callbacks.onResult(outcome); });
  }

  void drop() {
    if (resolver_) avahi_service_resolver_free(resolver_);
    resolver_ = nullptr;
  }

  AvahiSession& session_;
  const ServiceEndpoint endpoint_;
  const Discovery::Family family_;
  const std::shared_ptr<Outlet<ResolveCallbacks>> outlet_;
  AvahiServiceResolver* resolver_ = nullptr;
  bool finished_ = false;
};

}  // namespace

AvahiDiscovery::AvahiDiscovery(Runtime runtime) : session_(AvahiSession::start(std::move(runtime))) {}

AvahiDiscovery::~AvahiDiscovery() = default;

Subscription AvahiDiscovery::browse(std::string_view type, std::string_view domain, StateCallback onState,
                                  ResultsCallback onResults) {
  auto outlet = std::make_shared<Outlet<BrowseCallbacks>>(Outlet<BrowseCallbacks>{{std::move(onState), std::move(onResults)}});
  // The operation keeps a plain reference to the session. It is called from the session's thread
  // or destructor, so the reference is used only while the session exists, even if a Subscription
  // holds the operation longer.
  auto operation = std::make_shared<AvahiBrowse>(*session_, std::string(type), std::string(domain), outlet);
  return subscription(session_, std::move(operation), std::move(outlet));
}

Subscription AvahiDiscovery::publish(const ServiceRegistration& registration, RegistrationCallback onEvent) {
  auto outlet = std::make_shared<Outlet<RegistrationCallbacks>>(Outlet<RegistrationCallbacks>{{std::move(onEvent)}});
  auto operation = std::make_shared<AvahiPublish>(*session_, registration, outlet);
  return subscription(session_, std::move(operation), std::move(outlet));
}

Subscription AvahiDiscovery::resolve(const ServiceEndpoint& endpoint, Family family, ResolveCallback onResult) {
  auto outlet = std::make_shared<Outlet<ResolveCallbacks>>(Outlet<ResolveCallbacks>{{std::move(onResult)}});
  auto operation = std::make_shared<AvahiResolve>(*session_, endpoint, family, outlet);
  return subscription(session_, std::move(operation), std::move(outlet));
}

}  // namespace velto
