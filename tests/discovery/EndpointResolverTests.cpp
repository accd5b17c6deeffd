/*
 * Checks which host and port EndpointResolver settles on, or which error it ends with, using an
 * in-process discovery and real loopback sockets. Each fixture test calls resolve(), which
 * publishes a service and spawns a coroutine; the coroutine leaves its outcome in found or error
 * and then sets done. The test moves time forward or runs the loop, and only then reads those
 * fields. A last test, without the fixture, checks how an address becomes a host string and a URL.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TestRuntime.hpp"
#include "discovery/EndpointResolver.hpp"
#include "discovery/InProcessDiscovery.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// A TCP port on a loopback address that accepts connections (or, not listening, refuses them).
class LoopbackPort {
 public:
  // The storage starts zeroed, so bind gets port 0 and the system picks a free one; getsockname
  // then reads the real number back. This keeps tests from colliding over fixed ports.
  LoopbackPort(bool ipv6, bool listening) {
    socket_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
      auto& address = reinterpret_cast<sockaddr_in6&>(storage);
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      length = sizeof address;
    } else {
      auto& address = reinterpret_cast<sockaddr_in&>(storage);
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof address;
    }
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&storage), length) != 0) throw std::runtime_error("bind failed");
    // Without listen the port stays bound to this socket, so no other program can take it, and a
    // TCP connection to it is refused.
    if (listening && ::listen(socket_, 8) != 0) throw std::runtime_error("listen failed");
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  }
  ~LoopbackPort() { ::close(socket_); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

class EndpointResolverTest : public ::testing::Test {
 protected:
  // Places a service that resolves to these addresses, and starts resolving it.
  void resolve(std::vector<ResolvedAddress> addresses) {
    // The service is in place before the task is spawned, so even the first lookup can find it.
    network.put(InProcessDiscovery::Service{endpoint, std::nullopt, std::move(addresses)});
    task = main.runtime.spawn([this]() -> asio::awaitable<void> {
      try {
        auto resolving = resolver.resolve(endpoint);
        found = co_await std::move(resolving);
      } catch (const ResolveError& thrown) {
        // Other exceptions pass through and leave done false; the cancellation test relies on
        // this.
        error = thrown;
      }
      done = true;
    });
  }

  // Members are built in this order and destroyed in reverse: the runtime comes before the network
  // and resolver that take it, and outlives them.
  TestRuntime main;
  InProcessDiscovery network{main.runtime};
  EndpointResolver resolver{main.runtime, network};
  const ServiceEndpoint endpoint = InProcessDiscovery::endpoint("Peer");
  Task task;
  std::optional<HostPort> found;
  std::optional<ResolveError> error;
  bool done = false;
};

TEST_F(EndpointResolverTest, TakesTheIPv4AddressFirst) {
  LoopbackPort ipv4(false, true);
  LoopbackPort ipv6(true, true);
  resolve({ResolvedAddress{"::1", true, 1, ipv6.port()}, ResolvedAddress{"127.0.0.1", false, 1, ipv4.port()}});
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  EXPECT_EQ(found, (HostPort{"127.0.0.1", ipv4.port()}));
}

TEST_F(EndpointResolverTest, APeerThatAnswersOnlyOverIPv6IsFoundByTheSecondAttempt) {
  LoopbackPort ipv6(true, true);
  resolve({ResolvedAddress{"::1", true, 1, ipv6.port()}});
  // 2900 ms and then 100 ms make the 3 s of the first attempt, so the peer may not be found a
  // moment before that.
  main.advance(2900ms);
  EXPECT_FALSE(done);
  main.advance(100ms);
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  EXPECT_EQ(found, (HostPort{"::1", ipv6.port()}));
}

TEST_F(EndpointResolverTest, APeerThatDoesNotAnswerTimesOutAfterThreeAndFiveSeconds) {
  resolve({});
  main.advance(3s);
  EXPECT_FALSE(done);
  // 3 s and 4.9 s make 7.9 s, just short of the 3 + 5 = 8 s that both attempts take together.
  main.advance(4900ms);
  EXPECT_FALSE(done);
  main.advance(100ms);
  ASSERT_TRUE(done);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ResolveError::Kind::timeout);
}

TEST_F(EndpointResolverTest, AClosedPortFailsBothAttemptsAtOnce) {
  LoopbackPort closed(false, false);
  resolve({ResolvedAddress{"127.0.0.1", false, 1, closed.port()}});
  ASSERT_TRUE(main.runUntil([&] { return done; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ResolveError::Kind::failed);
  EXPECT_EQ(error->detail(), "Connection refused");
}

TEST_F(EndpointResolverTest, WithoutADaemonResolvingFailsAtOnce) {
  network.stopDaemon("Daemon not running");
  resolve({});
  main.runUntilIdle();
  ASSERT_TRUE(done);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ResolveError::Kind::failed);
  EXPECT_EQ(error->detail(), "Daemon not running");
}

TEST_F(EndpointResolverTest, CancellingTheCallerEndsTheResolution) {
  resolve({});
  main.advance(1s);
  task.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  // The coroutine sets done after its try block, so false here shows that it was left early and
  // did not run on to a result or a ResolveError.
  EXPECT_FALSE(done);
}

TEST(EndpointResolverHostTest, LinkLocalIPv6AddressesCarryTheirInterface) {
  struct Case {
    ResolvedAddress address;
    std::string host;
  };
  // The third value of an address is its interface index; 1 is the loopback interface, hence the
  // %lo. The global IPv6 address has the same index but gets no zone.
  const Case cases[] = {
      {{"192.0.2.10", false, 1, 1}, "192.0.2.10"},
      {{"2001:db8::12", true, 1, 1}, "2001:db8::12"},
      {{"fe80::1c2b:3aff:fe4d:5e6f", true, 1, 1}, "fe80::1c2b:3aff:fe4d:5e6f%lo"},
      {{"fe80::1", true, ServiceEndpoint::anyInterface, 1}, "fe80::1"},  // no interface known
  };
  for (const auto& c : cases) EXPECT_EQ(EndpointResolver::hostString(c.address), c.host) << c.address.address;
  // The host makes a URL with the zone escaped.
  EXPECT_EQ((HostPort{EndpointResolver::hostString(cases[2].address), 48217}.baseURL()),
            "https://[fe80::1c2b:3aff:fe4d:5e6f%25lo]:48217");
}

}  // namespace
}  // namespace velto::testing
