// What a device that shows no token can make the receiver hold: request bodies counted in
// bytes as they arrive against one budget for every connection, read no larger than their
// route needs and no longer than a deadline, on a real receiver over real TLS connections.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.hpp"
#include "PeerFixture.hpp"
#include "kit/Velto.hpp"

namespace velto::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The head of a request whose body comes later, if ever.
std::string headOnly(const std::string& target, std::int64_t announced, const Headers& headers = {}) {
  return httpRequest("POST", target, headers, "", announced);
}

class UnauthenticatedBodyTest : public PeerFixture {
 protected:
  UnauthenticatedBodyTest() {
    // Every peer here is one host: its pairing starts are bounded by the budget alone.
    options_.pairingStartsPerHost = 100;
    options_.pairingStartsPerNetwork = 100;
  }
  std::size_t held() const { return server_->unauthenticatedBodies().held(); }
  std::size_t refusals() const { return server_->unauthenticatedBodies().refusals(); }
};

// Announcing costs nothing, bytes that arrive do: peers trickling bodies far larger in all than
// the budget leave room for a pairing, and the bodies that fill it make the next one refused as
// a busy receiver refuses, with one log line for the burst, until they go.
TEST_F(UnauthenticatedBodyTest, BodiesWithoutATokenShareOneBudgetOfTheBytesThatArrived) {
  options_.unauthenticatedBodyBytes = 256 * 1024;
  start();
  LogCapture log("receiver");

  std::vector<std::unique_ptr<TLSTestClient>> trickling;
  for (int i = 0; i < 8; ++i) {
    trickling.push_back(connect());
    ASSERT_TRUE(trickling.back()->send(headOnly("/v2/pair/start", 60'000) + std::string(100, ' ')));
  }
  ASSERT_TRUE(waitUntil([&] { return held() >= 8 * 100; }));
  EXPECT_LT(held(), options_.unauthenticatedBodyBytes / 4) << "the announced 480,000 bytes are not taken";
  TestPeer newcomer;
  EXPECT_EQ(statusOf(pair(newcomer)), 200) << "a new device pairs while the slow peers wait";

  // Offers of devices that are not paired draw on the same budget until one finds it full.
  const std::string almostWhole(60'000, ' ');
  std::vector<std::unique_ptr<TLSTestClient>> filling;
  TestPeer stranger;
  while (refusals() == 0 && filling.size() < 10) {
    const auto before = held();
    filling.push_back(connect());
    ASSERT_TRUE(filling.back()->send(headOnly("/v1/transfers", 60'001, stranger.headers()) + almostWhole));
    ASSERT_TRUE(waitUntil([&] { return held() >= before + almostWhole.size() || refusals() > 0; }));
  }
  ASSERT_EQ(refusals(), 1u);
  EXPECT_LE(filling.size(), options_.unauthenticatedBodyBytes / almostWhole.size() + 1);
  const auto refused = filling.back()->read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->error(), "declined");
  EXPECT_EQ(refused->header("Connection"), "close");
  filling.pop_back();

  // The burst goes on: refused at once, unread, and not logged again.
  for (int i = 0; i < 2; ++i) {
    TestPeer another;
    auto client = connect();
    TestPeer::Pairing pairing;
    const auto started = another.start(*client, pairing);
    if (started && started->status == 200) continue;  // a body small enough for what was left
    ASSERT_TRUE(started);
    EXPECT_EQ(started->error(), "declined");
  }
  const auto warnings = [&](std::string_view text) {
    const auto all = log.messages();
    return std::count_if(all.begin(), all.end(), [&](const auto& line) { return line.find(text) != line.npos; });
  };
  EXPECT_EQ(warnings("refusing more until they drop"), 1);

  // Bytes go back with their connections; the burst's count is logged once.
  filling.clear();
  trickling.clear();
  ASSERT_TRUE(waitUntil([&] { return held() == 0; }));
  EXPECT_EQ(warnings("while their budget was full"), 1);
  TestPeer later;
  EXPECT_EQ(statusOf(pair(later)), 200);
}

// Bodies from one address hold no more than its share: a device sending from elsewhere still
// pairs while that address is refused.
TEST_F(UnauthenticatedBodyTest, OneAddressCannotKeepANewDeviceOut) {
  options_.unauthenticatedBodyBytes = 1024 * 1024;
  options_.unauthenticatedBodyBytesPerAddress = 128 * 1024;
  start();
  const std::string almostWhole(60'000, ' ');
  std::vector<std::unique_ptr<TLSTestClient>> filling;
  while (refusals() == 0 && filling.size() < 10) {
    const auto before = held();
    filling.push_back(connect());
    ASSERT_TRUE(filling.back()->send(headOnly("/v2/pair/start", 60'001) + almostWhole));
    ASSERT_TRUE(waitUntil([&] { return held() >= before + almostWhole.size() || refusals() > 0; }));
  }
  ASSERT_EQ(refusals(), 1u);
  EXPECT_LE(held(), options_.unauthenticatedBodyBytesPerAddress);
  const auto refused = filling.back()->read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), "declined");

  TLSTestClient elsewhere(port_, TLSTestClient::Options{.source = "127.0.0.2"});
  TestPeer newcomer;
  TestPeer::Pairing pairing;
  const auto started = newcomer.start(elsewhere, pairing);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 200);
}

// However steadily a body without a token comes, it must be whole within its deadline; a
// paired device's body is bound only by its progress.
TEST_F(UnauthenticatedBodyTest, ABodyWithoutATokenMustArriveWithinItsDeadline) {
  options_.unauthenticatedBodyTimeout = ServerOptions::Seconds(1);
  options_.idleTimeout = ServerOptions::Seconds(30);
  start();
  TestPeer paired;
  addKnown(paired, KnownPolicy::autoAccept);
  TestPeer stranger;
  const std::string offer = toJSON(TransferOffer{{OfferItem::makeText("t", std::string(200, 'x'))}}).dump();
  const struct {
    std::string what;
    std::string target;
    Headers headers;
    bool cut;
  } cases[] = {
      {"a pairing start", "/v2/pair/start", {}, true},
      {"a pairing confirmation", "/v2/pair/confirm", {}, true},
      {"an unpaired device's offer", "/v1/transfers", stranger.headers(), true},
      {"a paired device's offer", "/v1/transfers", paired.headers(), false},
  };
  for (const auto& c : cases) {
    auto client = connect();
    ASSERT_TRUE(client->send(headOnly(c.target, std::int64_t(offer.size()), c.headers))) << c.what;
    // One byte every 100 ms: progress enough for the idle time, never whole within 3 s.
    const auto began = Clock::now();
    bool closed = false;
    std::size_t sent = 0;
    while (Clock::now() - began < std::chrono::seconds(3) && sent + 1 < offer.size()) {
      if (!client->send(offer.substr(sent++, 1)) || client->closedByPeer(std::chrono::milliseconds(100))) {
        closed = true;
        break;
      }
    }
    EXPECT_EQ(closed, c.cut) << c.what;
    if (c.cut) continue;
    ASSERT_TRUE(client->send(offer.substr(sent)));
    const auto reply = client->read();
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->status, 200) << c.what;
  }
}

// Pairing bodies hold a certificate, a name and a few short strings: a larger one is refused
// before it is read.
TEST_F(UnauthenticatedBodyTest, PairingBodiesAreReadNoLargerThanTheyNeed) {
  start();
  const struct {
    std::string target;
    std::int64_t limit;
  } cases[] = {{"/v2/pair/start", 65'536}, {"/v2/pair/confirm", 16'384}, {"/v1/transfers", Velto::maxJSONBody}};
  TestPeer stranger;
  for (const auto& c : cases) {
    // Exactly the limit is read (and is no JSON); one byte more is refused unread.
    const auto atLimit = connect()->roundTrip(
        httpRequest("POST", c.target, stranger.headers(), std::string(std::size_t(c.limit), ' ')));
    ASSERT_TRUE(atLimit) << c.target;
    EXPECT_EQ(atLimit->error(), "bad_request") << c.target;
    auto client = connect();
    const auto over = client->roundTrip(headOnly(c.target, c.limit + 1, stranger.headers()));
    ASSERT_TRUE(over) << c.target;
    EXPECT_EQ(over->status, 413) << c.target;
    EXPECT_EQ(over->error(), "too_large") << c.target;
  }
}

}  // namespace
}  // namespace velto::testing
