/*
 * Publishes one registration through Discovery and mirrors its events in observables. `start`
 * withdraws the old registration, checks the port and publishes; what happens after that arrives
 * in `handle`. There, a registration the daemon has taken (`isAdvertising`) is kept apart from a
 * name established on the network (`registeredName`), which is reported by a separate event.
 */
#include "discovery/VeltoAdvertiser.hpp"

#include <spdlog/logger.h>

#include "discovery/TXTRecord.hpp"
#include "kit/FileNaming.hpp"
#include "kit/Velto.hpp"
#include "runtime/Loggers.hpp"

namespace velto {
namespace {

// The length limit of a DNS label.
constexpr std::size_t maxInstanceNameBytes = 63;

}  // namespace

Bytes VeltoAdvertiser::txtRecord(const std::string& id, const std::string& name, DevicePlatform platform) {
  Bytes record;
  TXTRecord::append(record, "v", std::to_string(Velto::protocolVersion));
  TXTRecord::append(record, "id", id);
  TXTRecord::append(record, "n", name);
  TXTRecord::append(record, "p", rawValue(platform));
  TXTRecord::append(record, "c", "1");
  return record;
}

std::string VeltoAdvertiser::instanceName(const std::string& name) {
  return FileNaming::capUTF8(name.empty() ? "Velto" : name, maxInstanceNameBytes);
}

void VeltoAdvertiser::start(const std::string& name, const std::string& id, DevicePlatform platform,
                            std::int64_t port) {
  // Comes before the port check, so a start with an unusable port also ends the previous
  // advertisement.
  stop();
  port_ = port;
  if (port < 0 || port > 65535) {
    // Not a TCP port: announcing it cut to 16 bits would send peers elsewhere.
    Loggers::discovery().error("Not advertising {}: port {} is not a TCP port", instanceName(name), port);
    lastError.set("port " + std::to_string(port) + " is not a TCP port");
    return;
  }
  ServiceRegistration registration;
  registration.name = instanceName(name);
  registration.type = std::string(Velto::serviceType);
  // Exact because of the range check above; 70000 would have become 4464.
  registration.port = static_cast<std::uint16_t>(port);
  // Gets the full name, not the capped one: a name of 100 bytes is cut for the instance but
  // arrives whole in "n".
  registration.txt = txtRecord(id, name, platform);
  registration_ = discovery_.publish(registration, [this](const RegistrationEvent& event) { handle(event); });
}

// Leaves `lastError` and `saidUnavailable_` as they are. Both are cleared when a daemon takes a
// registration, so restarting without a daemon does not log the warning again.
void VeltoAdvertiser::stop() {
  registration_.disconnect();
  isAdvertising.set(false);
  registeredName.set(std::nullopt);
}

void VeltoAdvertiser::handle(const RegistrationEvent& event) {
  auto& log = Loggers::discovery();
  switch (event.kind) {
    case RegistrationEvent::Kind::committed:
      if (discovery_.reachesNetwork())
        log.info("Advertising {} on port {}", event.name, port_);
      else
        log.info("Not announced on the network: {} is listed only inside this process", event.name);
      saidUnavailable_ = false;
      lastError.set(std::nullopt);
      isAdvertising.set(true);
      break;
    case RegistrationEvent::Kind::rejected:
      log.error("DNSServiceRegister failed: {}", event.code);
      // A refusal is final for this registration: publishing again takes another `start`.
      registration_.disconnect();
      lastError.set(event.reason);
      isAdvertising.set(false);
      break;
    case RegistrationEvent::Kind::registered:
      if (discovery_.reachesNetwork()) log.info("Registered {}", event.name);
      // May differ from the name asked for, such as "Desk #2" for "Desk".
      registeredName.set(event.name);
      break;
    case RegistrationEvent::Kind::failed:
      log.error("Registration error {} for {}", event.code, event.name);
      break;
    case RegistrationEvent::Kind::unavailable:
      // The subscription is kept here, unlike after a refusal, so that the registration can still
      // be entered when a daemon returns. The committed event then resets the flag.
      if (!saidUnavailable_)
        log.warn("No Avahi daemon answers ({}): advertising waits until one does", event.reason);
      saidUnavailable_ = true;
      lastError.set(event.reason);
      registeredName.set(std::nullopt);
      isAdvertising.set(false);
      break;
  }
}

}  // namespace velto
