/*
 * Starts real TLS listeners and checks which host and port they bind, what their handshake offers,
 * and what stopping does to open connections. The fixture's listen() stores the bound port in
 * port_, which connect() uses, so listen() has to come first. PortBlocker occupies a port with a
 * plain socket to force the fallback to another one.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ListenerFixture.hpp"

namespace velto::testing {
namespace {

Router answerOK() {
  return [](RequestContext&, Inbound&) -> asio::awaitable<RouteOutcome> {
    // Keeping the connection alive leaves it open after the reply, which the stop test relies on.
    co_return RouteOutcome{HTTPResponse::empty(204), true, {}};
  };
}

// Holds a TCP port on every IPv6 and IPv4 address, as another program would.
class PortBlocker {
 public:
  explicit PortBlocker(std::uint16_t port) {
    fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int off = 0;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_any;
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
  }
  ~PortBlocker() { ::close(fd_); }
  // False when the port was taken by someone else already: it is taken either way.
  bool bound() const { return bound_; }
  // Asks the socket itself, because with port 0 the system picks the number during bind.
  std::uint16_t port() const {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin6_port);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

using ListenerTest = ListenerFixture;

TEST_F(ListenerTest, TakenPreferredPortFallsBackToAnyPortOnTheSameHost) {
  PortBlocker blocker(48217);
  const auto port = listen(answerOK(), "::", 48217);
  EXPECT_NE(port, 48217);
  EXPECT_NE(port, 0);
  // "::" takes IPv4 peers as well.
  EXPECT_TRUE(TLSTestClient(port).roundTrip(httpRequest("GET", "/")));
  EXPECT_TRUE(TLSTestClient(port, {.host = "::1"}).roundTrip(httpRequest("GET", "/")));
}

TEST_F(ListenerTest, FreePortIsTakenAsGiven) {
  std::uint16_t wanted = 0;
  {
    // The inner scope closes the probe before listen() runs; otherwise the probe would still hold
    // the wanted port.
    PortBlocker probe(0);
    wanted = probe.port();
  }
  EXPECT_EQ(listen(answerOK(), "127.0.0.1", wanted), wanted);
}

TEST_F(ListenerTest, GivenHostIsTheOnlyHostTried) {
  PortBlocker blocker(0);
  const auto port = listen(answerOK(), "127.0.0.1", blocker.port());
  EXPECT_NE(port, blocker.port());
  EXPECT_TRUE(TLSTestClient(port).roundTrip(httpRequest("GET", "/")));
  // Not on IPv6: the host was IPv4 only.
  EXPECT_FALSE(TLSTestClient::handshakes(port, {.host = "::1"}));
}

TEST_F(ListenerTest, NoBindThrowsTheLastError) {
  EXPECT_THROW(listen(answerOK(), "192.0.2.254", 0), std::system_error);  // not an address of this host
  // A failed name lookup has to surface as the same exception type as a failed bind.
  EXPECT_THROW(listen(answerOK(), "no-such-host.invalid", 0), std::system_error);
}

TEST_F(ListenerTest, TLSOffersTheDeviceCertificateFromTLS12OnWithHTTP11) {
  listen(answerOK());
  // h2 comes first in the client's list, so getting http/1.1 shows that the server chose.
  TLSTestClient client(port_, {.alpn = {"h2", "http/1.1"}});
  EXPECT_EQ(client.alpn(), "http/1.1");
  EXPECT_EQ(client.peerCertificate(), certificate_.der);
  EXPECT_EQ(client.protocolVersion(), TLS1_3_VERSION);

  EXPECT_TRUE(TLSTestClient::handshakes(port_, {.minVersion = TLS1_2_VERSION, .maxVersion = TLS1_2_VERSION}));
  EXPECT_FALSE(TLSTestClient::handshakes(port_, {.minVersion = TLS1_VERSION, .maxVersion = TLS1_1_VERSION}));
  // A client that offers other protocols only goes on without ALPN.
  TLSTestClient other(port_, {.alpn = {"h2"}});
  EXPECT_EQ(other.alpn(), "");
  EXPECT_TRUE(other.roundTrip(httpRequest("GET", "/")));
}

TEST_F(ListenerTest, FailedHandshakeLeavesTheListenerServing) {
  listen(answerOK());
  EXPECT_FALSE(TLSTestClient::handshakes(port_, {.minVersion = TLS1_VERSION, .maxVersion = TLS1_1_VERSION}));
  EXPECT_TRUE(connect()->roundTrip(httpRequest("GET", "/")));
}

TEST_F(ListenerTest, StopClosesTheListenerAndItsConnections) {
  listen(answerOK());
  auto client = connect();
  // The round trip proves that the connection is established and served before the stop.
  ASSERT_TRUE(client->roundTrip(httpRequest("GET", "/")));
  // TearDown calls stop() again on this listener, so a second call has to be harmless.
  listener_->stop();
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_FALSE(TLSTestClient::handshakes(port_, {}));
}

}  // namespace
}  // namespace velto::testing
