// The fetch behind a paste: bounded as a whole, off every thread a paste may block.

#include "app/clipboard/CoreClipboardPorts.hpp"
#include "runtime/ManualClock.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace velto {
namespace {

using namespace std::chrono_literals;

// A peer that takes connections into its backlog and never answers a byte.
class SilentListener {
 public:
  SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(socket_); }
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

TEST(PeerRepFetcher, AFetchEndsAtItsDeadlineHoweverThePeerBehaves) {
  SilentListener peer;
  ManualClock clock;
  PeerRepFetcher fetcher(&clock);
  const RepRequest request{LocalPeer{std::string(64, 'a'), "Test Laptop"}, "item", "i0", 10,
                           HostPort{"127.0.0.1", peer.port()}, std::string(64, 'b'), "token"};
  auto fetching = std::async(std::launch::async, [&] { return fetcher.fetch(request); });
  // The deadline is set when the fetch starts.
  const auto started = std::chrono::steady_clock::now();
  while (!clock.nextDeadline() && std::chrono::steady_clock::now() - started < 30s) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(clock.nextDeadline());
  EXPECT_EQ(fetching.wait_for(300ms), std::future_status::timeout);

  clock.moveTo(clock.now() + PeerRepFetcher::deadline);
  clock.fireDue();
  ASSERT_EQ(fetching.wait_for(10s), std::future_status::ready) << "well before the request's own time-out";
  EXPECT_FALSE(fetching.get());
}

}  // namespace
}  // namespace velto
