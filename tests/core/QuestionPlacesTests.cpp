// The places among the questions that wait for the user, as the application's hooks give them
// to a real receiver over real TLS connections from many IPv6 addresses: the addresses of one
// /64 hold their places apart within a ceiling for the /64, and a question of one of them that
// ends unanswered cools the whole /64 down, so that a machine that takes a new address for
// each question gains nothing by it. Needs root, for addresses of its own in a network
// namespace of its own.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreFixture.hpp"
#include "PrivateNetwork.hpp"
#include "StrangerOffer.hpp"
#include "TLSTestClient.hpp"
#include "core/ReceiverModel.hpp"
#include "kit/WireBodies.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

class QuestionPlacesTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    std::vector<std::string> addresses{elsewhere + "/64"};
    for (int i = 0; i < 6; ++i) addresses.push_back(address(i) + "/64");
    network_.emplace(addresses);
    if (!network_->ready()) GTEST_SKIP() << "needs root: adds addresses in a network namespace of its own";
    auto settings = core->settings().get();
    settings.receiving = true;
    settings.unknownPolicy = UnknownPolicy::ask;
    core->setSettings(settings);
    ReceiverModel::Options options;
    options.defaults = std::make_shared<UserDefaults>(root() / "standard.json");
    model = std::make_unique<ReceiverModel>(*core, options);
    // The application's hooks, on a receiver of the test's own that listens in the namespace.
    const auto store = core->settingsStore();
    server = VeltoServer::create(loops, core->identity(), core->knownStore(), [store] { return store->settings(); },
                                 model->makeHooks(), incoming.path() / "incoming");
    port = static_cast<std::uint16_t>(server->start(0, "::"));
  }
  void TearDown() override {
    if (server) server->stop();
    server.reset();
    model.reset();
    CoreFixture::TearDown();
    network_.reset();
  }

  // Addresses of one /64, and one of another.
  static std::string address(int i) { return "2001:db8:1:2::" + std::to_string(i + 16); }
  const std::string elsewhere = "2001:db8:1:3::10";

  // Whether the offer from `source` is asked: it joins the queue, else it is declined at once.
  bool askedFrom(const std::string& source, std::vector<std::unique_ptr<TLSTestClient>>& waiting) {
    const auto before = model->offerPrompts().get().size();
    auto client = offerFrom(port, source, "::1");
    // A refusal comes from the receiver's own threads; a question reaches the queue here.
    for (int i = 0; i < 200; ++i) {
      if (main.runUntil([&] { return model->offerPrompts().get().size() > before; }, 0s)) break;
      if (const auto refused = client->read(50ms)) {
        EXPECT_EQ(refused->error(), "declined") << source;
        return false;
      }
    }
    EXPECT_EQ(model->offerPrompts().get().size(), before + 1) << source;
    waiting.push_back(std::move(client));
    return true;
  }
  void declineEvery() {
    const auto waiting = model->offerPrompts().get();
    for (const auto& prompt : waiting) model->decide(*prompt, OfferDecision::decline);
  }

  std::optional<PrivateNetwork> network_;
  EventLoopGroup loops{1};
  TempFolder incoming;
  std::unique_ptr<ReceiverModel> model;
  std::shared_ptr<VeltoServer> server;
  std::uint16_t port = 0;
};

TEST_F(QuestionPlacesTest, TheAddressesOfASlash64HoldOnlyTheirNetworksPlaces) {
  std::vector<std::unique_ptr<TLSTestClient>> waiting;
  for (int i = 0; i < int(ReceiverModel::maxWaitingPerSender); ++i) EXPECT_TRUE(askedFrom(address(0), waiting)) << i;
  EXPECT_FALSE(askedFrom(address(0), waiting)) << "an address's own places";
  for (int i = 0; i < int(ReceiverModel::maxWaitingPerNetwork - ReceiverModel::maxWaitingPerSender); ++i)
    EXPECT_TRUE(askedFrom(address(1), waiting)) << "a neighbour in the /64, " << i;
  EXPECT_FALSE(askedFrom(address(2), waiting)) << "a fresh address of a /64 whose places are taken";
  EXPECT_TRUE(askedFrom(elsewhere, waiting)) << "another /64";
  declineEvery();
  EXPECT_TRUE(askedFrom(address(2), waiting)) << "answers gave the places back";
  declineEvery();
}

TEST_F(QuestionPlacesTest, AQuestionThatEndedUnansweredCoolsItsWholeSlash64Down) {
  std::vector<std::unique_ptr<TLSTestClient>> waiting;
  ASSERT_TRUE(askedFrom(address(0), waiting));
  waiting.back()->close(true);  // hung up while its question waits
  ASSERT_TRUE(main.runUntil([&] { return model->offerPrompts().get().empty(); }));
  EXPECT_FALSE(askedFrom(address(3), waiting)) << "a fresh address of the /64 cools down with it";
  EXPECT_TRUE(askedFrom(elsewhere, waiting)) << "another /64";
  declineEvery();
  main.advance(PromptBound::firstCoolDown);
  EXPECT_TRUE(askedFrom(address(4), waiting)) << "the cool-down is over";
  declineEvery();
}

}  // namespace
}  // namespace velto::testing
