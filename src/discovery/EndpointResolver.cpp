/*
 * Turns a discovered service into a host and port that has just accepted a TCP connection.
 * `resolve` runs `attempt` for IPv4 and, if that ends in a ResolveError, once more for any family.
 * An attempt has two steps, the discovery lookup on the main executor and a trial connect on the
 * blocking pool, and races both against the same deadline. Inside the steps a failure travels as
 * text; `attempt` turns it into an exception.
 */
#include "discovery/EndpointResolver.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/Promise.hpp"

namespace velto {
namespace {

using namespace asio::experimental::awaitable_operators;

std::string describe(ResolveError::Kind kind, const std::string& detail) {
  switch (kind) {
    case ResolveError::Kind::failed: return "resolving failed: " + detail;
    case ResolveError::Kind::timeout: return "resolving timed out";
    case ResolveError::Kind::noAddress: return "no address";
  }
  return "resolving failed";
}

// Gives none for an IPv4 address, for text that does not parse and for IPv6 outside the link-local
// range. `connectOnce` and `hostString` both use it to decide whether the interface index matters.
std::optional<in6_addr> linkLocalIPv6(const ResolvedAddress& address) {
  in6_addr parsed{};
  if (!address.ipv6 || ::inet_pton(AF_INET6, address.address.c_str(), &parsed) != 1 || !IN6_IS_ADDR_LINKLOCAL(&parsed))
    return std::nullopt;
  return parsed;
}

std::string errorText(int error) { return std::system_category().message(error); }

// Opens a TCP connection to the address and closes it unused: none when it was accepted, else
// the error's text. Gives up when `stop` is requested.
std::optional<std::string> connectOnce(const ResolvedAddress& address, const std::stop_token& stop) {
  // Large enough for either family. Zeroing it leaves the scope id at 0 for IPv6 addresses that
  // need none.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(address.port);
    if (::inet_pton(AF_INET6, address.address.c_str(), &ipv6.sin6_addr) != 1) return "not an address: " + address.address;
    // A link-local address means something only on the interface it was found on.
    if (linkLocalIPv6(address) && address.interfaceIndex > 0)
      ipv6.sin6_scope_id = static_cast<std::uint32_t>(address.interfaceIndex);
    length = sizeof ipv6;
  } else {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.address.c_str(), &ipv4.sin_addr) != 1) return "not an address: " + address.address;
    length = sizeof ipv4;
  }
  // Non-blocking, so that `connect` returns with EINPROGRESS instead of holding the thread where
  // `stop` cannot be seen.
  const int socket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return errorText(errno);
  // Closes the socket on each return below. The returned text is built before this destructor
  // runs, so `close` cannot overwrite the errno being reported.
  struct Close {
    int socket;
    ~Close() { ::close(socket); }
  } close{socket};
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&storage), length) == 0) return std::nullopt;
  if (errno != EINPROGRESS) return errorText(errno);
  // Short polls, so that a caller that gave up does not keep a pool thread.
  constexpr int pollMilliseconds = 100;
  while (!stop.stop_requested()) {
    pollfd entry{socket, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, pollMilliseconds);
    if (ready < 0 && errno != EINTR) return errorText(errno);
    // 0 means the poll timed out and a negative value here means a signal interrupted it; either
    // way the loop looks at `stop` again.
    if (ready <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    // POLLOUT says only that connecting has ended, not how. SO_ERROR holds the outcome: 0 for an
    // accepted connection, or an error such as ECONNREFUSED.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errorText(errno);
    return error == 0 ? std::nullopt : std::optional(errorText(error));
  }
  return "cancelled";
}

}  // namespace

ResolveError::ResolveError(Kind kind, std::string detail)
    : std::runtime_error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

std::string EndpointResolver::hostString(const ResolvedAddress& address) {
  if (!linkLocalIPv6(address) || address.interfaceIndex <= 0) return address.address;
  char name[IF_NAMESIZE] = {};
  // The lookup fails when the interface has gone since discovery; the bare address is returned
  // then.
  if (!::if_indextoname(static_cast<unsigned>(address.interfaceIndex), name)) return address.address;
  return address.address + "%" + name;
}

// `endpoint` is taken by value so that it lives in this coroutine's frame: `attempt` keeps a
// reference to it across its suspensions.
asio::awaitable<HostPort> EndpointResolver::resolve(ServiceEndpoint endpoint) const {
  try {
    auto ipv4 = attempt(endpoint, Discovery::Family::ipv4, ipv4Timeout);
    co_return co_await std::move(ipv4);
  } catch (const ResolveError&) {
    // The second attempt's outcome is the one that counts.
  }
  auto any = attempt(endpoint, Discovery::Family::any, anyFamilyTimeout);
  co_return co_await std::move(any);
}

asio::awaitable<HostPort> EndpointResolver::attempt(const ServiceEndpoint& endpoint, Discovery::Family family,
                                                    std::chrono::milliseconds timeout) const {
  // Fixed once for both steps: with a limit of 3 s, a lookup that takes 2 s leaves 1 s for
  // connecting.
  const auto deadline = runtime_.now() + timeout;
  // The address, or the error's text (a struct, as the race below would merge a variant's cases
  // into its own).
  struct Found {
    std::optional<ResolvedAddress> address;
    std::string error;
  };
  Promise<Found> found;
  auto onResult = [found](const std::variant<ResolvedAddress, std::string>& outcome) {
    if (const auto* address = std::get_if<ResolvedAddress>(&outcome)) found.set(Found{*address, ""});
    else found.set(Found{std::nullopt, std::get<std::string>(outcome)});
  };
  Subscription resolving = discovery_.resolve(endpoint, family, std::move(onResult));
  // `||` ends with whichever finishes first and cancels the other. Index 0 is the answer, index 1
  // the deadline.
  auto resolved = found.wait() || runtime_.sleepUntil(deadline);
  const auto resolution = co_await std::move(resolved);
  resolving.disconnect();
  if (resolution.index() == 1) throw ResolveError::timeout();
  const auto& answer = std::get<0>(resolution);
  if (!answer.address) throw ResolveError::failed(answer.error);
  const auto address = *answer.address;

  // The probe owns a copy of the address, so it needs nothing from this frame while it runs on a
  // pool thread.
  const auto probe = [address](std::stop_token stop) { return connectOnce(address, stop); };
  auto connecting = runtime_.runBlocking(probe) || runtime_.sleepUntil(deadline);
  const auto connection = co_await std::move(connecting);
  if (connection.index() == 1) throw ResolveError::timeout();
  // The optional holds an error, so a value means failure and none means that the connection was
  // accepted.
  if (const auto& error = std::get<0>(connection)) throw ResolveError::failed(*error);
  co_return HostPort{hostString(address), address.port};
}

}  // namespace velto
