#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "discovery/Discovery.hpp"
#include "kit/DevicePlatform.hpp"
#include "platform/Bytes.hpp"
#include "runtime/Observable.hpp"

namespace velto {

// Announces this device's receiver on the local network as a "_velto._tcp" service whose TXT
// record tells peers the protocol version, the device id, name and platform. The receiver model
// owns one, starts it with the bound port (again whenever it re-advertises) and stops it when
// receiving is turned off.
//
// The daemon takes a registration a turn or more after `start`: `isAdvertising` turns true then,
// and back to false when the registration is withdrawn or no daemon answers. While none answers
// the advertiser says so once in the "discovery" log, keeps the reason in `lastError`, and
// registers as soon as a daemon answers again.
//
// Concurrency: main executor only.
class VeltoAdvertiser {
 public:
  explicit VeltoAdvertiser(Discovery& discovery) : discovery_(discovery) {}
  VeltoAdvertiser(const VeltoAdvertiser&) = delete;
  VeltoAdvertiser& operator=(const VeltoAdvertiser&) = delete;

  // Withdraws any current registration and registers anew: instance name = the device name,
  // "Velto" when it is empty, cut to 63 bytes of whole characters.
  void start(const std::string& name, const std::string& id, DevicePlatform platform, std::int64_t port);
  // Withdraws the current registration, if any.
  void stop();

  // The daemon holds the registration.
  Observable<bool> isAdvertising{false};
  // The name under which the service is established on the network: the instance name, or
  // the daemon's renaming of it after a conflict. None until then, and after `stop`.
  Observable<std::optional<std::string>> registeredName;
  // Why the service is not announced (no daemon answers, the daemon refused it); cleared when
  // a daemon takes the registration.
  Observable<std::optional<std::string>> lastError;

  // The TXT record: "v" = protocol version, "id", "n" = the name as given, "p" = platform, "c" =
  // "1", in this order, each entry at most 255 bytes.
  static Bytes txtRecord(const std::string& id, const std::string& name, DevicePlatform platform);
  static std::string instanceName(const std::string& name);

 private:
  void handle(const RegistrationEvent& event);

  Discovery& discovery_;
  Subscription registration_;
  std::int64_t port_ = 0;
  // One log line for each stretch of time without a daemon.
  bool saidUnavailable_ = false;
};

}  // namespace velto
