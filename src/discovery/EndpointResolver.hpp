#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>

#include "discovery/Discovery.hpp"
#include "kit/HostPort.hpp"
#include "kit/ServiceEndpoint.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

// Why an endpoint did not resolve. It carries no text for users.
class ResolveError : public std::runtime_error {
 public:
  enum class Kind {
    failed,     // resolving or connecting failed; `detail` says how
    timeout,    // the attempt's time limit passed first
    noAddress,  // no address to try (the hub also uses it for a device it cannot place)
  };

  static ResolveError failed(std::string detail) { return ResolveError(Kind::failed, std::move(detail)); }
  static ResolveError timeout() { return ResolveError(Kind::timeout, ""); }
  static ResolveError noAddress() { return ResolveError(Kind::noAddress, ""); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  ResolveError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
};

// Turns a browsed service into the host and port of the peer's receiver. The first attempt
// takes IPv4 addresses only and has 3 s; when it fails, a second one takes any family and has
// 5 s. An attempt resolves the service's name to an address and then opens a plain TCP
// connection to it, which it closes at once without sending anything: so an address comes back
// only when this device can reach it (a peer's receiver sees a connection that closes before
// any TLS handshake).
//
// Concurrency: awaited on the main executor; the connection is made on the blocking pool.
class EndpointResolver {
 public:
  static constexpr auto ipv4Timeout = std::chrono::seconds(3);
  static constexpr auto anyFamilyTimeout = std::chrono::seconds(5);

  EndpointResolver(Runtime runtime, Discovery& discovery) : runtime_(std::move(runtime)), discovery_(discovery) {}

  // Throws ResolveError: the second attempt's error. Cancelling the caller ends it at once
  // (operation_aborted).
  asio::awaitable<HostPort> resolve(ServiceEndpoint endpoint) const;

  // The host of a HostPort: the address, and for a link-local IPv6 address "%" and the name of
  // the interface it was found on.
  static std::string hostString(const ResolvedAddress& address);

 private:
  asio::awaitable<HostPort> attempt(const ServiceEndpoint& endpoint, Discovery::Family family,
                                    std::chrono::milliseconds timeout) const;

  Runtime runtime_;
  Discovery& discovery_;
};

}  // namespace velto
