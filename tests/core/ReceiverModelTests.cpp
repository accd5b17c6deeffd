/*
 * Drives a ReceiverModel through the hooks it hands to a receiver and checks what comes out:
 * queued prompts, answers, incoming transfers, recent items, notices and the advertised service. A
 * test calls a hook, lets the main executor run, then reads the model's observable state or the
 * fixture's counters; the executor moves when the test drives it, so the order of hook call, run
 * and check matters. The last tests start a real receiver on loopback and connect clients to it.
 * Stored recent items live in the fixture's defaults, which outlast a model, so building a second
 * model stands for a restart.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <limits>

#include "CoreFixture.hpp"
#include "LogCapture.hpp"
#include "StrangerOffer.hpp"
#include "TLSTestClient.hpp"
#include "client/VeltoClientError.hpp"
#include "core/ReceiverModel.hpp"
#include "kit/Text.hpp"
#include "kit/WireBodies.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// Two sizes of this value cannot be added in 64 bits, which is what the case "sizes at the limit"
// needs.
constexpr auto largest = std::numeric_limits<std::int64_t>::max();

// The default id is fixed, so offers built by offer() all come from one sender and share its
// places and its cool-down. A test that needs another asker must replace the id, as the withdrawal
// test does for its "early" offer.
RemoteSender sender(std::string name = "Pixel", std::string id = std::string(64, 'b')) {
  return RemoteSender{std::move(id), std::move(name), DevicePlatform::android, std::nullopt};
}

OfferPrompt offer(std::string id) {
  return OfferPrompt{std::move(id), sender(), {OfferItem::makeText("t", "hello")}};
}

SharedOfferPrompt shared(OfferPrompt prompt) { return std::make_shared<const OfferPrompt>(std::move(prompt)); }

PairPrompt pairing(std::string id) { return PairPrompt{std::move(id), std::string(64, 'c'), "Phone", "android", "0042", false}; }

// One question as the receiver's side sees it: the test keeps the state, the model gets the reply
// made from it. answer() is empty while the question waits, and taking it again gives the same
// answer, which the tests of late answers rely on. A copy shares the state with its source.
template <class T>
struct Asked {
  // Must stay declared before reply, because members are initialised in the order of their
  // declaration and reply is built from this pointer.
  std::shared_ptr<ReplyState<T>> state = std::make_shared<ReplyState<T>>();
  Reply<T> reply{state};
  std::optional<T> answer() { return state->take(); }
};

ReceiverEvent accepted(std::string id, std::vector<OfferItem> items, RemoteSender from = sender()) {
  return ReceiverEvent{ReceiverEvent::TransferAccepted{TransferInfo{std::move(id), std::move(from), std::move(items)}}};
}
ReceiverEvent progress(std::string transfer, std::string item, std::int64_t received) {
  return ReceiverEvent{ReceiverEvent::FileProgress{std::move(transfer), std::move(item), received, 0}};
}
ReceiverEvent saved(std::string transfer, OfferItem item, SavedFile file, RemoteSender from = sender()) {
  return ReceiverEvent{ReceiverEvent::FileSaved{std::move(transfer), std::move(item), std::move(file), std::move(from)}};
}
ReceiverEvent finished(std::string transfer) { return ReceiverEvent{ReceiverEvent::TransferFinished{std::move(transfer)}}; }

// Holds one model at a time and records which prompts it showed and how often it said that its
// queues changed. The records belong to the fixture and not to the model, so they add up across
// models built in one test unless the test clears them.
class ReceiverModelTest : public CoreFixture {
 protected:
  void TearDown() override {
    // The model was built from *core, so it has to go while the base fixture's parts still exist.
    model.reset();
    CoreFixture::TearDown();
  }

  // Port 0 lets the system choose a free port, so a test does not depend on a fixed one being
  // available. The decision time-out is long so that a waiting question is ended by the test and
  // not by the clock; the end-to-end test lowers it to one second to see it happen.
  ReceiverModel::Options options() {
    ReceiverModel::Options options;
    options.defaults = defaults;
    options.port = 0;
    options.host = "127.0.0.1";
    options.eventLoopThreads = 1;
    options.server.decisionTimeout = ServerOptions::Seconds(120);
    return options;
  }
  ReceiverModel& makeModel(std::optional<ReceiverModel::Options> given = std::nullopt) {
    // The old model is destroyed before the new one is built, since its end writes recent items
    // that still wait to be stored and the new model reads that list. Destroying it afterwards
    // would lose those items to the new model. References to the old model dangle from here on.
    model.reset();
    model = std::make_unique<ReceiverModel>(*core, given ? std::move(*given) : options());
    model->onOfferPrompt = [this](const OfferPrompt& prompt) { shownOffers.push_back(prompt.id); };
    model->onPairPrompt = [this](const PairPrompt& prompt) { shownPairings.push_back(prompt.id); };
    model->onPromptsChanged = [this] { ++promptsChanged; };
    // Taken anew for each model, because the hooks of a model that is gone drop their events and
    // report() would then change nothing.
    reportEvent_ = model->makeHooks().onEvent;
    return *model;
  }
  // Reports the event as the receiver does, on its hook, and lets the main executor apply it.
  void report(ReceiverEvent event) {
    reportEvent_(std::move(event));
    main.runUntilIdle();
  }
  // Expects only that starting comes to an end, not that it works: the test of a receiver that
  // cannot start uses it too. Callers check the port or lastError() themselves.
  void start() {
    EXPECT_TRUE(run([this] { return model->start(); }).done);
  }
  // Changes the stored setting alone. The model takes it up when the test calls
  // advertiseIfNeeded() afterwards.
  void setReceiving(bool receiving) {
    auto settings = core->settings().get();
    settings.receiving = receiving;
    core->setSettings(settings);
  }
  std::optional<Bytes> storedRecents() { return defaults->data(std::string(ReceiverModel::recentsKey)); }
  void storeRecents(const std::string& text) { defaults->setData(std::string(ReceiverModel::recentsKey), bytesOf(text)); }

  // Shared by the models a test builds one after another, which is how a later model finds what an
  // earlier one stored. It is also how a test can plant a damaged list before the first model
  // reads it.
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(root() / "standard.json");
  std::unique_ptr<ReceiverModel> model;
  std::vector<std::string> shownOffers, shownPairings;
  int promptsChanged = 0;

 private:
  ReceiverHooks::OnEvent reportEvent_;
};

// --- Prompts ---

TEST_F(ReceiverModelTest, OffersQueueInArrivalOrderAndEachAnswerResumesOnlyItsOwnRequest) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  Asked<OfferDecision> first, second;
  hooks.decideOffer(shared(offer("first")), first.reply, nullptr);
  hooks.decideOffer(shared(offer("second")), second.reply, nullptr);
  main.runUntilIdle();
  ASSERT_EQ(receiver.offerPrompts().get().size(), 2u);
  EXPECT_EQ(receiver.offerPrompts().get()[0]->id, "first");
  EXPECT_EQ(shownOffers, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(promptsChanged, 2);

  receiver.decide(*receiver.offerPrompts().get()[1], OfferDecision::acceptAndAdd);
  EXPECT_EQ(second.answer(), OfferDecision::acceptAndAdd);
  // The second offer was answered while the first still waits, so the queue need not be answered
  // from its front.
  EXPECT_EQ(first.state->isCancelled(), false);
  ASSERT_EQ(receiver.offerPrompts().get().size(), 1u);
  EXPECT_EQ(promptsChanged, 3);

  // A notification action finds the offer by its id; a second answer changes nothing.
  const auto found = receiver.offerPrompt("first");
  ASSERT_TRUE(found);
  receiver.decide(*found, OfferDecision::decline);
  EXPECT_EQ(first.answer(), OfferDecision::decline);
  receiver.decide(*found, OfferDecision::accept);
  EXPECT_EQ(first.answer(), OfferDecision::decline);
  EXPECT_EQ(receiver.offerPrompt("first"), nullptr);
  EXPECT_TRUE(receiver.offerPrompts().get().empty());
  // The count was 3 after the second offer's answer. Declining the first makes it 4, and the late
  // accept makes it 5: an answer to a question that is no longer queued changes no decision but
  // still reports a possible change.
  EXPECT_EQ(promptsChanged, 5);
}

// Any device on the network may ask: what waits for the user is bounded per device and in all.
TEST_F(ReceiverModelTest, QuestionsBeyondTheBoundsAreRefusedAtOnceAndLogged) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  LogCapture log("receiver");
  // Asks under the given device id and returns what is known once the executor is idle: an empty
  // result means that the question is waiting, a value that it was refused without the user. The
  // null place means that the question brings none and has to find one itself.
  const auto askOffer = [&](const std::string& id, const std::string& from) {
    Asked<OfferDecision> asked;
    auto prompt = offer(id);
    prompt.sender.id = from;
    hooks.decideOffer(shared(prompt), asked.reply, nullptr);
    main.runUntilIdle();
    return asked.answer();
  };
  const auto askPairing = [&](const std::string& id, const std::string& from) {
    Asked<PairDecision> asked;
    auto prompt = pairing(id);
    prompt.peerID = from;
    hooks.decidePairing(prompt, asked.reply, nullptr);
    main.runUntilIdle();
    return asked.answer();
  };
  const std::optional<OfferDecision> waits;
  const std::optional<OfferDecision> declined = OfferDecision::decline;
  // The model's own refusal of a pairing is {false, true}, the same as for a withdrawn one. A user
  // who refuses with the switch off gives {false, false} instead, so the second value must not be
  // ignored in the comparison.
  const std::optional<PairDecision> refused = PairDecision{false, true};

  // One device: its first questions wait, the next offer and pairing are refused at once.
  EXPECT_EQ(askPairing("a0", "aa"), std::nullopt);
  // Starts at 1 because the pairing "a0" already holds one of the device's places: offers and
  // pairings count against the same bound. Starting at 0 would ask one offer too many and the last
  // would be refused.
  for (std::size_t i = 1; i < ReceiverModel::maxWaitingPerSender; ++i)
    EXPECT_EQ(askOffer("a" + std::to_string(i), "aa"), waits);
  EXPECT_EQ(askOffer("a-over", "aa"), declined);
  EXPECT_EQ(askPairing("a-pair-over", "aa"), refused);
  EXPECT_TRUE(log.contains("refused an offer from device aa"));
  EXPECT_FALSE(log.contains("refused a pairing from device aa")) << "a burst of refusals is told once";

  // Every device together: other devices fill the queues up to the bound, then one more is refused.
  std::size_t waiting = ReceiverModel::maxWaitingPerSender;
  for (int device = 0; waiting < ReceiverModel::maxWaiting; ++device) {
    // Both loops watch the total, so the last device may stop before its own bound. With bounds of
    // 4 per device and 10 in all, for example, "aa" holds 4, b0 adds 4 and b1 adds 2. A device
    // that went beyond its own bound would be refused for the wrong reason.
    for (std::size_t i = 0; i < ReceiverModel::maxWaitingPerSender && waiting < ReceiverModel::maxWaiting; ++i, ++waiting)
      EXPECT_EQ(askOffer("b" + std::to_string(device) + "-" + std::to_string(i), "b" + std::to_string(device)), waits);
  }
  EXPECT_EQ(askOffer("c-over", "cc"), declined);
  EXPECT_EQ(askPairing("c-pair-over", "cc"), refused);
  EXPECT_EQ(receiver.offerPrompts().get().size() + receiver.pairPrompts().get().size(), ReceiverModel::maxWaiting);
  EXPECT_EQ(shownOffers.size() + shownPairings.size(), ReceiverModel::maxWaiting) << "a refused question shows nothing";

  // An answer makes room again.
  receiver.decide(*receiver.offerPrompts().get().back(), OfferDecision::decline);
  // The device "cc" has nothing waiting, so its earlier refusals came from the total alone. One
  // answer to another device's offer is enough to let it in.
  EXPECT_EQ(askOffer("c", "cc"), waits);

  // Once no question waits, the burst's count is told.
  EXPECT_FALSE(log.contains("questions refused while"));
  // Both queues are copied before they are answered, because each decision takes its question out
  // of the live queue and would disturb a loop over it.
  const auto waitingOffers = receiver.offerPrompts().get();
  const auto waitingPairings = receiver.pairPrompts().get();
  for (const auto& prompt : waitingOffers) receiver.decide(*prompt, OfferDecision::decline);
  for (const auto& pair : waitingPairings) receiver.decide(pair, false);
  main.runUntilIdle();
  // The four are a-over, a-pair-over, c-over and c-pair-over. The offer "c" was let in and does
  // not count. The total is told only after the last question is answered, which is why the same
  // text was expected to be absent before the loops.
  EXPECT_TRUE(log.contains("4 questions refused while the questions waiting for the user were at their bound"));
}

// An offer read under a place of its own is asked with that place: no other request can take
// it between the read and the question, and the question holds no second one.
TEST_F(ReceiverModelTest, AnOfferReadUnderAPlaceIsAskedWithThatPlace) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  const ReceiverHooks::Asker from{"192.0.2.7", false, {}};
  // The vector constructs its elements one by one, so each question has a reply state of its own.
  // Filling it with copies of one element would make them all share a single answer.
  std::vector<Asked<OfferDecision>> asked(ReceiverModel::maxWaitingPerSender);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    // The main executor does not run inside this loop, so no prompt is queued yet when the next
    // place is asked for. Places therefore have to be counted when mayAsk gives them out and not
    // when the question reaches the queue.
    auto place = hooks.mayAsk(from, "an offer");
    ASSERT_TRUE(place);
    hooks.decideOffer(shared(offer("o" + std::to_string(i))), asked[i].reply, std::move(place));
  }
  main.runUntilIdle();
  EXPECT_EQ(receiver.offerPrompts().get().size(), asked.size()) << "none is refused for want of a place";
  EXPECT_FALSE(hooks.mayAsk(from, "an offer")) << "the questions hold the address's places";
  receiver.decide(*receiver.offerPrompts().get().front(), OfferDecision::accept);
  // Nothing runs the executor between the decision and this call, so the place has to be free as
  // soon as the answer is given. The place returned here is dropped at the end of the statement.
  EXPECT_TRUE(hooks.mayAsk(from, "an offer")) << "an answer gives its place back";
}

// Strangers fill every place they may have, some claiming the paired phone's id: the phone,
// showing its token, is still asked, and so is a stranger from another address for which a
// place is free.
TEST_F(ReceiverModelTest, StrangersCannotTakeAPairedDevicesPlaces) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  LogCapture log("receiver");
  const std::string phone = sender().id;
  // Keeps places taken without any prompt behind them. A place is held by its pointer, so letting
  // the vector go would free them and the refusals below would not happen.
  std::vector<std::shared_ptr<const void>> held;
  // Questions from devices that claim the phone's id without its token.
  for (std::size_t i = 0; i < ReceiverModel::maxWaitingPerSender; ++i) {
    auto prompt = offer("claimed" + std::to_string(i));
    prompt.sender.id = phone;
    // Without this the id would be more than a claim. The sender has to count as a stranger
    // although it names the phone.
    prompt.sender.known.reset();
    Asked<OfferDecision> asked;
    hooks.decideOffer(shared(prompt), asked.reply, nullptr);
  }
  main.runUntilIdle();
  // Every other place of strangers, by address.
  for (std::size_t i = 0; i < ReceiverModel::maxWaiting - ReceiverModel::maxWaitingPerSender; ++i)
    held.push_back(
        hooks.mayAsk({"192.0.2." + std::to_string(1 + i / ReceiverModel::maxWaitingPerSender), false, {}}, "an offer"));
  // The division in the loop gives each host exactly its share. With a bound of 4 per asker, i
  // from 0 to 3 falls to the first host and i = 4 starts the next, so none is refused for its own
  // bound and together with the claimed offers the strangers reach maxWaiting.
  ASSERT_TRUE(std::all_of(held.begin(), held.end(), [](const auto& place) { return place != nullptr; }));
  // hasRoom asks without taking a place, so an offer can be turned away before it is read, while
  // mayAsk takes the place it finds. A refusal by hasRoom is logged too, as "a question", since
  // what is being asked is not known at that point.
  EXPECT_FALSE(hooks.hasRoom({"198.51.100.1", false})) << "an offer from a new address would be refused unread";
  EXPECT_FALSE(hooks.mayAsk({"198.51.100.1", false}, "an offer")) << "strangers share one bound";
  EXPECT_TRUE(hooks.hasRoom({phone, true}));
  EXPECT_TRUE(log.contains("refused a question from host 198.51.100.1"));

  for (std::size_t i = 0; i < ReceiverModel::maxWaitingPerSender; ++i) {
    auto place = hooks.mayAsk({phone, true}, "an offer");
    ASSERT_TRUE(place) << "the phone's question " << i;
    held.push_back(std::move(place));
  }
  // At this point maxWaiting places of strangers and maxWaitingPerSender places of the phone are
  // taken together. The bound on strangers is therefore not a limit on everything that may wait
  // once paired devices ask as well.
  EXPECT_FALSE(hooks.mayAsk({phone, true}, "an offer")) << "a paired device has its own bound";
}

// A host that offers and hangs up in a loop would keep the window busy with prompts that come
// and go: a question that ends unanswered (withdrawn, timed out; the receiver cancels its reply
// either way) puts its asker in a cool-down, longer each time it happens again soon.
TEST_F(ReceiverModelTest, AnAskerWhoseQuestionEndedUnansweredCoolsDown) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  LogCapture log("receiver");
  // The phone has the same text as the host on purpose and differs only in the flag. Bounds and
  // cool-downs must be kept by both, or a stranger could put a paired device in its own cool-down.
  const ReceiverHooks::Asker host{"192.0.2.7", false}, neighbour{"192.0.2.8", false}, phone{"192.0.2.7", true};
  int asked = 0;
  // An offer asked as the receiver asks it, under the place it took; none when it is refused.
  const auto ask = [&](const ReceiverHooks::Asker& asker) -> std::optional<Asked<OfferDecision>> {
    auto place = hooks.mayAsk(asker, "an offer");
    if (!place) return std::nullopt;
    Asked<OfferDecision> question;
    hooks.decideOffer(shared(offer("o" + std::to_string(++asked))), question.reply, std::move(place));
    main.runUntilIdle();
    return question;
  };
  // Answers the newest question in the queue, so it fits only when the given question was the last
  // one asked. The second check catches a mix-up.
  const auto answer = [&](Asked<OfferDecision>& question) {
    receiver.decide(*receiver.offerPrompts().get().back(), OfferDecision::decline);
    EXPECT_EQ(question.answer(), OfferDecision::decline);
  };

  // Answered: no cool-down.
  auto first = ask(host);
  ASSERT_TRUE(first);
  answer(*first);
  auto second = ask(host);
  ASSERT_TRUE(second) << "an answered question costs its asker nothing";

  // Withdrawn: the host is refused, unread and read, for the first cool-down; others are not.
  second->state->cancel();
  // The cancelled reply has its answer at once, but the prompt leaves the queue on the executor's
  // next turn.
  main.runUntilIdle();
  EXPECT_TRUE(receiver.offerPrompts().get().empty());
  EXPECT_FALSE(hooks.hasRoom(host));
  EXPECT_FALSE(ask(host));
  auto neighbours = ask(neighbour);
  ASSERT_TRUE(neighbours) << "another host is asked";
  answer(*neighbours);
  EXPECT_TRUE(hooks.hasRoom(phone)) << "a paired device is counted apart";
  EXPECT_TRUE(log.contains("refused a question from host 192.0.2.7: a question of its ended unanswered"));
  EXPECT_FALSE(log.contains("refused an offer from host 192.0.2.7")) << "a burst of refusals is told once";
  // One millisecond short of the end, to fix the boundary: the asker is still refused here and let
  // in after exactly firstCoolDown.
  main.advance(PromptBound::firstCoolDown - 1ms);
  EXPECT_FALSE(ask(host));

  // Over: asked again, and the burst's count is told.
  main.advance(1ms);
  // The burst told below counts three refusals: the hasRoom check and the ask right after the
  // withdrawal, then the ask one millisecond too early. hasRoom counts like a refused question,
  // and because it came first it is also the one that was logged by itself.
  auto third = ask(host);
  ASSERT_TRUE(third);
  EXPECT_TRUE(log.contains(
      "3 questions refused while their askers cooled down after questions that ended unanswered"));

  // Timed out soon after: twice as long this time.
  third->state->cancel();
  main.runUntilIdle();
  main.advance(PromptBound::firstCoolDown);
  EXPECT_FALSE(ask(host)) << "the second cool-down is longer";
  // The second cool-down lasts 2 × firstCoolDown: the host is refused after the first half and let
  // in after this one. It was doubled because the third question ended directly after the first
  // cool-down.
  main.advance(PromptBound::firstCoolDown);
  auto fourth = ask(host);
  ASSERT_TRUE(fourth);
  answer(*fourth);

  // Long after the last cool-down, a question that ends unanswered costs the first one again.
  auto fifth = ask(host);
  ASSERT_TRUE(fifth);
  // The time passes while the fifth question is still waiting, so what counts is when it ends:
  // more than forgetCoolDownAfter since the last cool-down. The asker then waits a single
  // firstCoolDown again. Without the forgetting it would still be refused at the last check.
  main.advance(PromptBound::forgetCoolDownAfter + PromptBound::firstCoolDown * 2);
  fifth->state->cancel();
  main.runUntilIdle();
  main.advance(PromptBound::firstCoolDown);
  EXPECT_TRUE(ask(host));
}

TEST_F(ReceiverModelTest, APairingStartsWithTheKnownPolicyAndIsAnsweredWithTheUsersChoice) {
  // An empty switchedTo leaves the switch as the policy set it. In the last row autoAccept starts
  // it on, the user turns it off and refuses, and the answer is {false, false}; the second value
  // follows the switch and not the policy.
  const struct {
    KnownPolicy policy;
    std::optional<bool> switchedTo;
    bool accepted;
    PairDecision expected;
  } cases[] = {
      {KnownPolicy::ask, true, true, {true, true}},
      {KnownPolicy::autoAccept, std::nullopt, true, {true, true}},
      {KnownPolicy::autoAccept, false, false, {false, false}},
  };
  for (const auto& c : cases) {
    auto settings = core->settings().get();
    settings.knownPolicy = c.policy;
    core->setSettings(settings);
    auto& receiver = makeModel();
    Asked<PairDecision> asked;
    receiver.makeHooks().decidePairing(pairing("p"), asked.reply, nullptr);
    main.runUntilIdle();
    ASSERT_EQ(receiver.pairPrompts().get().size(), 1u);
    EXPECT_EQ(receiver.pairPrompts().get()[0].receiveWithoutAsking, c.policy == KnownPolicy::autoAccept);
    // The switch is set by the prompt's id on the waiting question, so it has to come before the
    // decision. In the first row the policy ask starts it off, this call turns it on, and the
    // answer carries true.
    if (c.switchedTo) receiver.setReceiveWithoutAsking("p", *c.switchedTo);
    receiver.decide(receiver.pairPrompts().get()[0], c.accepted);
    EXPECT_EQ(asked.answer(), c.expected);
    EXPECT_TRUE(receiver.pairPrompts().get().empty());
  }
  EXPECT_EQ(shownPairings, (std::vector<std::string>{"p", "p", "p"}));
}

TEST_F(ReceiverModelTest, AWithdrawnQuestionIsAnsweredAtOnceAndLeavesTheQueue) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();

  // Withdrawn while queued: the receiver gets its answer on the withdrawing thread, without
  // waiting for the main executor; the prompt goes on the next turn.
  Asked<OfferDecision> queued;
  hooks.decideOffer(shared(offer("queued")), queued.reply, nullptr);
  Asked<PairDecision> pair;
  hooks.decidePairing(pairing("pair"), pair.reply, nullptr);
  main.runUntilIdle();
  promptsChanged = 0;
  queued.state->cancel();
  pair.state->cancel();
  EXPECT_EQ(queued.answer(), OfferDecision::decline);
  EXPECT_EQ(pair.answer(), (PairDecision{false, true}));
  main.runUntilIdle();
  EXPECT_TRUE(receiver.offerPrompts().get().empty());
  EXPECT_TRUE(receiver.pairPrompts().get().empty());
  EXPECT_EQ(promptsChanged, 2);

  // Withdrawn before it was queued: refused, never shown, no callback but the withdrawal's.
  shownOffers.clear();
  promptsChanged = 0;
  Asked<OfferDecision> early;
  early.state->cancel();
  auto fromAnother = offer("early");
  fromAnother.sender.id = std::string(64, 'e');  // the first one's sender cools down
  hooks.decideOffer(shared(fromAnother), early.reply, nullptr);
  EXPECT_EQ(early.answer(), OfferDecision::decline);
  main.runUntilIdle();
  EXPECT_TRUE(receiver.offerPrompts().get().empty());
  EXPECT_TRUE(shownOffers.empty());
  EXPECT_EQ(promptsChanged, 1);

  // A late answer to a withdrawn question only tells that the queues may have changed.
  receiver.decide(offer("queued"), OfferDecision::accept);
  EXPECT_EQ(promptsChanged, 2);
}

TEST_F(ReceiverModelTest, QuestionsAfterTheModelWentAreRefusedAndEventsDropped) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  Asked<OfferDecision> waiting, late, posted;
  hooks.decideOffer(shared(offer("waiting")), waiting.reply, nullptr);
  main.runUntilIdle();
  // The executor does not run between this call and the model's end, so the question is caught on
  // its way to the queue. It differs from "waiting", which is queued, and from "late", which is
  // asked when no model is left.
  hooks.decideOffer(shared(offer("posted")), posted.reply, nullptr);
  model.reset();
  // A queued question is answered by the model's end itself, before the executor runs again.
  // Otherwise a receiver would be left waiting for a user who can no longer see the prompt.
  EXPECT_EQ(waiting.answer(), OfferDecision::decline);
  hooks.decideOffer(shared(offer("late")), late.reply, nullptr);
  EXPECT_EQ(late.answer(), OfferDecision::decline);
  Asked<PairDecision> pair;
  hooks.decidePairing(pairing("p"), pair.reply, nullptr);
  EXPECT_EQ(pair.answer(), (PairDecision{false, true}));
  hooks.onEvent(accepted("t", {OfferItem::makeFile("f", "a", 1, "")}));
  main.runUntilIdle();
  // The posted question gets its answer only when the executor reaches it and finds the model
  // gone, so this check has to follow the run above. The same run must also drop the accepted
  // transfer without touching the destroyed model.
  EXPECT_EQ(posted.answer(), OfferDecision::decline);
}

// --- Incoming transfers ---

TEST(IncomingTransferTest, TotalsAndFractionsStayWithinRangeWhateverThePeerStates) {
  // makeFile takes a plain number, so the size is set afterwards to allow none at all or a
  // negative one, as a peer may state.
  auto sized = [](std::string id, std::optional<std::int64_t> size) {
    auto item = OfferItem::makeFile(std::move(id), "f", 0, "");
    item.size = size;
    return item;
  };
  auto text = OfferItem::makeText("t", "hi");
  // A text may state a size too, and it must not enter the total: the first case expects 100 and
  // not 600.
  text.size = 500;
  const struct {
    const char* what;
    std::vector<OfferItem> items;
    std::map<std::string, std::int64_t> received;
    std::int64_t total;
    double fraction;
  } cases[] = {
      {"texts count nothing", {sized("a", 100), text}, {{"a", 50}}, 100, 0.5},
      {"no size and size 0", {sized("a", std::nullopt), sized("b", 0)}, {{"a", 10}}, 0, 0.0},
      {"counts above the total", {sized("a", 100)}, {{"a", 250}}, 100, 1.0},
      {"negative counts", {sized("a", 100)}, {{"a", -40}}, 100, 0.0},
      {"negative sizes", {sized("a", -100), sized("b", 10)}, {{"b", 5}}, 10, 0.5},
      {"sizes at the limit", {sized("a", largest), sized("b", largest)}, {{"a", largest}, {"b", largest}}, largest, 1.0},
  };
  // For "negative sizes", -100 counts as 0, the total is 10 and 5 received bytes give 0.5. At the
  // limit, both the sum of sizes and the sum of counts stop at the largest value instead of
  // overflowing, which gives 1.0. A total of 0 gives the fraction 0 and no division by zero.
  for (const auto& c : cases) {
    auto transfer = IncomingTransfer::make("Pixel", c.items);
    transfer.received = c.received;
    EXPECT_EQ(transfer.total, c.total) << c.what;
    EXPECT_DOUBLE_EQ(transfer.fraction(), c.fraction) << c.what;
  }
}

TEST_F(ReceiverModelTest, TransfersWithFilesAreFollowedUntilTheyFinishOrEnd) {
  auto& receiver = makeModel();
  report(accepted("texts", {OfferItem::makeText("t", "hi"), OfferItem::makeURL("u", "https://a.example")}));
  // Progress for a transfer that is not followed must be ignored and must not create an entry.
  report(progress("texts", "t", 5));
  EXPECT_TRUE(receiver.incoming().get().empty());

  report(accepted("files", {OfferItem::makeFile("a", "a.bin", 100, ""), OfferItem::makeFile("b", "b.bin", 300, "")},
                  sender("")));
  report(progress("files", "a", 60));
  report(progress("files", "a", 100));  // replaces, does not add
  report(progress("files", "b", 100));
  const auto& transfer = receiver.incoming().get().at("files");
  EXPECT_EQ(transfer.senderName, "Unknown device");
  EXPECT_EQ(transfer.total, 400);
  // File a has all of its 100 bytes and b has 100 of 300, so 200 of 400 are there. If reports were
  // added up, a would count 160 and the fraction would be 0.65.
  EXPECT_DOUBLE_EQ(transfer.fraction(), 0.5);

  // The reference taken above points into the map that loses its entry here, so it must not be
  // read after this line.
  report(ReceiverEvent{ReceiverEvent::TransferEnded{"files", "cancelled"}});
  EXPECT_TRUE(receiver.incoming().get().empty());
  report(ReceiverEvent{ReceiverEvent::ActiveTransfersChanged{2}});
  EXPECT_EQ(receiver.activeTransfers().get(), 2);
}

TEST_F(ReceiverModelTest, ReceivedItemsBecomeRecentItemsAndReachTheCallbacks) {
  auto& receiver = makeModel();
  std::vector<std::string> calls;
  std::vector<std::vector<std::filesystem::path>> handedOver;
  receiver.onText = [&](const std::string& text, const RemoteSender&) { calls.push_back("text " + text); };
  receiver.onURL = [&](const std::string& link, const RemoteSender&) { calls.push_back("url " + link); };
  receiver.onFileSaved = [&](const OfferItem& item, const SavedFile&, const RemoteSender&) {
    calls.push_back("file " + item.id);
  };
  receiver.onFilesReceived = [&](const std::vector<std::filesystem::path>& files, const RemoteSender&) {
    handedOver.push_back(files);
  };

  std::string long_text;
  // Makes 200 characters in 300 bytes, since é takes two bytes in UTF-8. The title below is
  // measured in characters, 120 of them in 180 bytes; a cut counted in bytes would give another
  // length and could split a character.
  for (int i = 0; i < 200; ++i) long_text += i % 2 ? "é" : "a";
  report(ReceiverEvent{ReceiverEvent::TextReceived{long_text, "t1", sender()}});
  report(ReceiverEvent{ReceiverEvent::URLReceived{"https://a.example/x", "t1", sender()}});
  ASSERT_EQ(receiver.recents().get().size(), 2u);
  const auto& text = *receiver.recents().get()[1];
  EXPECT_EQ(text.kind, RecentItem::Kind::text);
  EXPECT_EQ(Text::characterCount(text.title), 120u);
  EXPECT_EQ(text.text, long_text);
  EXPECT_EQ(text.peerName, "Pixel");
  const auto& link = *receiver.recents().get()[0];
  EXPECT_EQ(link.kind, RecentItem::Kind::url);
  EXPECT_EQ(link.title, "https://a.example/x");
  EXPECT_EQ(link.url, "https://a.example/x");

  // A file in Downloads, one only for the clipboard, one placed nowhere; then the end.
  const auto first = OfferItem::makeFile("a", "a.jpg", 10, "image/jpeg");
  auto unnamed = OfferItem::makeFile("c", "", 30, "");
  unnamed.name = std::nullopt;
  report(accepted("t2", {first, OfferItem::makeFile("b", "b.txt", 20, ""), unnamed}));
  // The file was stored under another name than the one offered, and the recent item has to show
  // the stored one, "a 2.jpg", because that is what the user will find.
  report(saved("t2", first, SavedFile{"/d/a 2.jpg", true, std::nullopt}));
  report(saved("t2", OfferItem::makeFile("b", "b.txt", 20, ""), SavedFile{std::nullopt, false, "/tmp/b.txt"}));
  report(saved("t2", unnamed, SavedFile{}));
  const auto& recents = receiver.recents().get();
  ASSERT_EQ(recents.size(), 5u);
  EXPECT_EQ(recents[2]->kind, RecentItem::Kind::photo);
  EXPECT_EQ(recents[2]->title, "a 2.jpg");
  EXPECT_EQ(recents[2]->path, "/d/a 2.jpg");
  EXPECT_EQ(recents[2]->size, 10);
  EXPECT_EQ(recents[1]->title, "b.txt");
  EXPECT_EQ(recents[1]->path, std::nullopt);
  EXPECT_EQ(recents[0]->title, "file");
  // onFileSaved has been called for the three files by now, but their paths are collected until
  // the transfer finishes, so that they are handed over together.
  EXPECT_TRUE(handedOver.empty());
  report(finished("t2"));
  // Three files were saved and two paths arrive: a by its lasting path, b by its temporary one,
  // and c has neither and is left out. The temporary path is handed over but not listed, which is
  // why the recent item of b has no path.
  EXPECT_EQ(handedOver, (std::vector<std::vector<std::filesystem::path>>{{"/d/a 2.jpg", "/tmp/b.txt"}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"text " + long_text, "url https://a.example/x", "file a", "file b", "file c"}));

  // Files of a transfer that ends unfinished, or that gave no place, are handed to nobody.
  report(accepted("t3", {first}));
  report(saved("t3", first, SavedFile{"/d/a 3.jpg", false, std::nullopt}));
  report(ReceiverEvent{ReceiverEvent::TransferEnded{"t3", "cancelled"}});
  report(saved("t4", unnamed, SavedFile{}));
  report(finished("t4"));
  EXPECT_EQ(handedOver.size(), 1u);
  // Five items were listed before, and the files of t3 and t4 add one each. A saved file is listed
  // even when its transfer is cancelled later; only the handing over depends on the end.
  EXPECT_EQ(receiver.recents().get().size(), 7u);
}

TEST_F(ReceiverModelTest, AnAddDeviceRequestPairsWithTheSenderWhenItIsNearbyElseSaysSo) {
  auto& receiver = makeModel();
  std::vector<std::optional<std::string>> notices;
  // Keep the returned subscription for as long as changes are to be heard. Subscribing does not
  // deliver the current value, so the first entry in notices is a real change.
  const auto subscription = receiver.notice().subscribe([&](const auto& notice) { notices.push_back(notice); });

  report(ReceiverEvent{ReceiverEvent::AddDeviceRequested{sender("", std::string(64, 'd'))}});
  // The search gives up after about three seconds: nothing is said at 2.9 s, and the notice is
  // there at 3.1 s. The empty sender name appears in it as "Unknown device".
  main.advance(2900ms);
  EXPECT_TRUE(notices.empty());
  main.advance(200ms);
  EXPECT_EQ(notices, (std::vector<std::optional<std::string>>{
                         "Couldn't find Unknown device nearby to add it. Open Velto on it and add it from Nearby."}));
  EXPECT_EQ(receiver.pendingPairing().get(), nullptr);

  const auto id = std::string(64, 'e');
  announce("Tablet", id, "Tablet");
  report(ReceiverEvent{ReceiverEvent::AddDeviceRequested{sender("Tablet", id)}});
  main.advance(1s);
  ASSERT_NE(receiver.pendingPairing().get(), nullptr);
  EXPECT_EQ(receiver.pendingPairing().get()->peerID(), id);
  EXPECT_EQ(notices.size(), 1u);
  // Taking the pairing also clears it, so that it is started once.
  EXPECT_NE(receiver.takePendingPairing(), nullptr);
  EXPECT_EQ(receiver.pendingPairing().get(), nullptr);
}

// --- Recent items ---

TEST_F(ReceiverModelTest, RecentItemsAreCappedStoredAndReadAfterARestart) {
  auto& receiver = makeModel();
  // Items 0 to 50 are 51 records against a cap of 50, so "text 0", the oldest, falls off the end
  // and "text 1" becomes the last.
  for (int i = 0; i < 51; ++i)
    receiver.recordSent(SentRecord{"Phone", {OutgoingItem::makeText("text " + std::to_string(i))}});
  ASSERT_EQ(receiver.recents().get().size(), 50u);
  EXPECT_EQ(receiver.recents().get().front()->title, "text 50");
  EXPECT_EQ(receiver.recents().get().back()->title, "text 1");

  // The first model ends inside this call, and receiver must not be used after it.
  auto& restarted = makeModel();
  EXPECT_EQ(restarted.recents().get().size(), 50u);
  EXPECT_EQ(restarted.recents().get().front()->title, "text 50");

  // The stored form, as the other platforms read it.
  const auto stored = json::parse(textOf(*storedRecents()));
  ASSERT_TRUE(stored && stored->is_array());
  const auto& first = (*stored)[0];
  EXPECT_EQ(first["direction"], "sent");
  EXPECT_EQ(first["kind"], "text");
  EXPECT_EQ(first["peerName"], "Phone");
  EXPECT_TRUE(first["date"].is_number());
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(first["id"].get<std::string>(), restarted.recents().get().front()->id);
  // A value that is absent is left out of the stored object and not written as null. Reading
  // accepts null as well, as a later test shows.
  EXPECT_FALSE(first.contains("path"));
}

// A paired device may send a megabyte of text or link at a time, many times over: the list
// keeps previews and bounded texts, and a new item does not copy the items already listed.
TEST_F(ReceiverModelTest, RecentItemsHoldBoundedTextsAndAreSharedNotCopied) {
  auto& receiver = makeModel();
  std::vector<std::size_t> delivered;
  receiver.onText = [&](const std::string& text, const RemoteSender&) { delivered.push_back(text.size()); };
  receiver.onURL = [&](const std::string& link, const RemoteSender&) { delivered.push_back(link.size()); };
  std::vector<std::vector<SharedRecentItem>> seen;
  auto subscription = receiver.recents().subscribe([&](const auto& list) { seen.push_back(list); });

  const std::string kept(RecentItem::maxKeptBytes, 'k');
  // One text lies exactly on the bound and this one well beyond it, which shows that the bound
  // itself still counts as allowed.
  const std::string huge(2 * RecentItem::maxKeptBytes + 1, 'h');
  const std::string link = "https://a.example/" + huge;
  report(ReceiverEvent{ReceiverEvent::TextReceived{kept, "t1", sender()}});
  report(ReceiverEvent{ReceiverEvent::TextReceived{huge, "t1", sender(std::string(5000, 'P'))}});
  report(ReceiverEvent{ReceiverEvent::URLReceived{link, "t1", sender()}});
  receiver.recordSent(SentRecord{"Phone", {OutgoingItem::makeURL(link)}});
  EXPECT_EQ(delivered, (std::vector<std::size_t>{kept.size(), huge.size(), link.size()})) << "delivered whole";

  const auto& recents = receiver.recents().get();
  ASSERT_EQ(recents.size(), 4u);
  EXPECT_EQ(recents[3]->text, kept) << "a text within the bound is kept for Copy";
  EXPECT_EQ(recents[2]->text, std::nullopt) << "a longer one is not";
  EXPECT_EQ(recents[2]->title, std::string(RecentItem::receivedTextTitleLength, 'h'));
  EXPECT_EQ(recents[2]->peerName, Text::preview(std::string(5000, 'P')));
  EXPECT_EQ(recents[1]->url, std::nullopt);
  EXPECT_EQ(recents[1]->title, Text::preview(link));
  EXPECT_EQ(recents[0]->title, Text::preview(link)) << "a sent link too";
  for (const auto& item : recents) EXPECT_LE(item->title.size(), Text::previewBytes);

  // Each change told its subscribers a new list of the same items.
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].size(), i + 1);
    // A new item goes to the front, so what was at j is now at j + 1. Comparing the pointers and
    // not the contents is what proves that the items are shared between the lists.
    for (std::size_t j = 0; j < seen[i - 1].size(); ++j) EXPECT_EQ(seen[i][j + 1].get(), seen[i - 1][j].get());
  }

  // Stored as kept (the model's end writes what waits); a stored list written before the
  // bounds is bounded when read.
  subscription = {};
  // Ends the first model, which writes its list, so receiver and recents are not to be used below.
  // The new model is needed only for that.
  makeModel();
  auto stored = json::parse(textOf(*storedRecents()));
  ASSERT_TRUE(stored && stored->is_array());
  // Room for the one kept text and some 8 KiB for all the rest. A second text or a whole link in
  // the store would go beyond it.
  EXPECT_LT(textOf(*storedRecents()).size(), kept.size() + 8192);
  (*stored)[0]["title"] = huge;
  (*stored)[0]["text"] = huge;
  // The model alive at this moment has changed nothing, so its end in the next makeModel() does
  // not write over this list.
  storeRecents(json::encode(*stored));
  const auto& restarted = makeModel();
  ASSERT_EQ(restarted.recents().get().size(), 4u);
  EXPECT_EQ(restarted.recents().get()[0]->title, Text::preview(huge));
  EXPECT_EQ(restarted.recents().get()[0]->text, std::nullopt);
  EXPECT_EQ(restarted.recents().get()[3]->text, kept);
}

// Texts that arrive while the main executor is busy are applied together: the recent items
// and their list change once, not once per text, and every text still reaches the callbacks,
// whole and in order.
TEST_F(ReceiverModelTest, TextsThatArriveTogetherChangeTheListOnce) {
  auto& receiver = makeModel();
  auto hooks = receiver.makeHooks();
  std::vector<std::string> delivered;
  receiver.onText = [&](const std::string& text, const RemoteSender&) { delivered.push_back(text.substr(0, 8)); };
  int events = 0;
  receiver.onEvent = [&](const ReceiverEvent&) { ++events; };
  int listChanges = 0;
  auto subscription = receiver.recents().subscribe([&](const auto&) { ++listChanges; });

  constexpr int count = 300;
  // One byte over the bound even before the number is put in front, so none of these texts may be
  // kept in the list.
  const std::string body(RecentItem::maxKeptBytes + 1, 'x');
  std::vector<std::string> sent;
  // From the receiver's own thread, as the connections report them.
  std::thread receiverThread([&] {
    for (int i = 0; i < count; ++i) {
      // Eight digits and the closing zero byte. The fixed width lets the first eight characters of
      // a text or title be compared as its number.
      char number[9];
      std::snprintf(number, sizeof number, "%08d", i);
      hooks.onEvent(ReceiverEvent{ReceiverEvent::TextReceived{number + body, "t" + std::to_string(i), sender()}});
    }
  });
  // Waiting for the thread before the executor runs makes sure that the events are all queued
  // together. If both ran at once, the executor could apply them in several batches and the single
  // change expected below would be a matter of luck.
  receiverThread.join();
  for (int i = 0; i < count; ++i) {
    char number[9];
    std::snprintf(number, sizeof number, "%08d", i);
    sent.push_back(number);
  }
  main.runUntilIdle();

  EXPECT_EQ(listChanges, 1) << "one change for the texts that waited together";
  EXPECT_EQ(delivered, sent) << "each text reaches the callback, in order";
  EXPECT_EQ(events, count);
  const auto& recents = receiver.recents().get();
  ASSERT_EQ(recents.size(), ReceiverModel::maxRecents);
  EXPECT_EQ(recents.front()->title.substr(0, 8), sent.back()) << "newest first";
  // With 300 texts and room for 50, the oldest one left is number 250, "00000250".
  EXPECT_EQ(recents.back()->title.substr(0, 8), sent[count - ReceiverModel::maxRecents]);
  for (const auto& item : recents) EXPECT_EQ(item->text, std::nullopt) << "no text over 64 KiB is kept";

  // One more, alone, is one more change.
  hooks.onEvent(ReceiverEvent{ReceiverEvent::TextReceived{"last", "t-last", sender()}});
  main.runUntilIdle();
  EXPECT_EQ(listChanges, 2);
  EXPECT_EQ(receiver.recents().get().front()->text, "last");
}

TEST_F(ReceiverModelTest, ASentRecordIsOneRecentItemTitledByItsItems) {
  const auto file = root() / "report.pdf";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before an item is made from it.
  std::ofstream(file) << "pdf";
  // Longer than the 120 characters to which a received text's title is cut. A sent text of this
  // length keeps its whole title, while its text is not stored beside it.
  const std::string long_text(300, 'x');
  const struct {
    std::vector<OutgoingItem> items;
    RecentItem::Kind kind;
    std::string title;
  } cases[] = {
      {{OutgoingItem::makeFile(file)}, RecentItem::Kind::file, "report.pdf"},
      {{OutgoingItem::makeText(long_text)}, RecentItem::Kind::text, long_text},
      {{OutgoingItem::makeURL("https://a.example")}, RecentItem::Kind::url, "https://a.example"},
      {{OutgoingItem::makeText("a"), OutgoingItem::makeText("b"), OutgoingItem::makeURL("c")}, RecentItem::Kind::file,
       "3 items"},
  };
  auto& receiver = makeModel();
  // Several items are counted in the title and listed as a file, whatever they are: the last case
  // holds two texts and a link and gives "3 items".
  for (const auto& c : cases) {
    receiver.recordSent(SentRecord{"Phone", c.items});
    const auto& item = *receiver.recents().get().front();
    EXPECT_EQ(item.kind, c.kind) << c.title;
    EXPECT_EQ(item.title, c.title);
    EXPECT_EQ(item.direction, RecentItem::Direction::sent);
    EXPECT_EQ(item.text, std::nullopt);
  }
}

TEST_F(ReceiverModelTest, AStoredItemThatCannotBeReadCostsOnlyItself) {
  const auto item = [](const std::string& kind, const std::string& extra) {
    return R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":700000000.5,"direction":"received","kind":")" + kind +
           R"(","title":"T","peerName":"P")" + extra + "}";
  };
  std::string list = "[";
  for (int i = 0; i < 60; ++i) list += item("file", R"(,"path":null,"size":5)") + ",";
  // Two entries that cannot be read, one for its unknown kind and one for its missing fields. Both
  // come last, so a reader that stopped at the first failure would still find 60 items, but one
  // that gave up the whole list would not.
  list += item("folder", "") + "," + R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"file"})" + "]";
  storeRecents(list);

  auto& receiver = makeModel();
  // Reading does not cap the list: 60 items are kept although 50 is the limit. The cap is applied
  // when the next item is added, which turns 61 into 50.
  ASSERT_EQ(receiver.recents().get().size(), 60u);
  EXPECT_EQ(receiver.recents().get()[0]->path, std::nullopt);
  EXPECT_EQ(receiver.recents().get()[0]->size, 5);
  EXPECT_DOUBLE_EQ(receiver.recents().get()[0]->date.sinceReferenceDate, 700000000.5);
  receiver.recordSent(SentRecord{"Phone", {OutgoingItem::makeText("new")}});
  EXPECT_EQ(receiver.recents().get().size(), 50u);
  // What could not be read was kept aside before the list was written again.
  EXPECT_EQ(textOf(defaults->data(std::string(ReceiverModel::unreadableRecentsKey)).value_or(Bytes{})), list);
  EXPECT_EQ(makeModel().recents().get().size(), 50u);
}

TEST_F(ReceiverModelTest, AStoredValueThatIsNoListAtAllIsKeptAside) {
  storeRecents("not json");
  auto& receiver = makeModel();
  EXPECT_TRUE(receiver.recents().get().empty());
  // Reading a damaged value does not change it. It is moved aside only by the time a new item
  // makes the model write.
  EXPECT_EQ(textOf(*storedRecents()), "not json");
  receiver.recordSent(SentRecord{"Phone", {OutgoingItem::makeText("new")}});
  EXPECT_EQ(textOf(defaults->data(std::string(ReceiverModel::unreadableRecentsKey)).value_or(Bytes{})), "not json");
  EXPECT_EQ(makeModel().recents().get().size(), 1u);
}

// --- Start, advertising and the receiver end to end ---

TEST_F(ReceiverModelTest, StartsOnceAndAdvertisesWhileReceivingIsOn) {
  LogCapture log("receiver");
  // The preferred port is taken: another one is bound, stored and announced.
  asio::ip::tcp::acceptor taken(main.context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // The system chose this port, and the acceptor holds it until the test ends, so the receiver
  // cannot bind it later either.
  const auto takenPort = taken.local_endpoint().port();
  auto given = options();
  given.port = takenPort;
  auto& receiver = makeModel(given);
  // Before the receiver runs there is no port to announce, so this call logs its state and does
  // nothing else.
  receiver.advertiseIfNeeded();
  EXPECT_TRUE(log.contains("advertiseIfNeeded port=-1 running=false receiving=true"));
  EXPECT_FALSE(receiver.isAdvertising().get());

  // A second start while the first is under way builds nothing.
  auto firstStart = begin([&] { return receiver.start(); });
  auto secondStart = begin([&] { return receiver.start(); });
  // Both calls have to end, since the second must not wait for ever on the first. The single
  // service found below shows that only one receiver was announced.
  ASSERT_TRUE(main.runUntil([&] { return firstStart->done && secondStart->done; }));
  EXPECT_EQ(firstStart->error, nullptr);
  ASSERT_TRUE(receiver.isRunning().get());
  ASSERT_TRUE(receiver.port().get());
  EXPECT_EQ(receiver.lastError().get(), std::nullopt);
  main.runUntilIdle();
  EXPECT_TRUE(receiver.isAdvertising().get());
  EXPECT_NE(*receiver.port().get(), takenPort);
  const auto services = network.services();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].endpoint.name, "Test Laptop");
  ASSERT_FALSE(services[0].addresses.empty());
  EXPECT_EQ(services[0].addresses[0].port, *receiver.port().get());

  setReceiving(false);
  receiver.advertiseIfNeeded();
  main.runUntilIdle();
  EXPECT_FALSE(receiver.isAdvertising().get());
  EXPECT_TRUE(network.services().empty());
  // Turning receiving off takes back the announcement but leaves the receiver running, so it can
  // be announced again without another start.
  EXPECT_TRUE(receiver.isRunning().get());
  setReceiving(true);
  receiver.advertiseIfNeeded();
  main.runUntilIdle();
  EXPECT_TRUE(receiver.isAdvertising().get());

  // Name changes as the user types: one re-announcement, 0.8 s after the last.
  auto settings = core->settings().get();
  for (const char* name : {"D", "De", "Desk"}) {
    settings.name = name;
    core->setSettings(settings);
    receiver.scheduleReadvertise();
    // The changes fall at 0, 300 and 600 ms and the loop ends at 900 ms. Each one restarts the 800
    // ms wait, so the announcement is due at 1400 ms: after 499 ms more the old name still stands,
    // and one millisecond later the new one is out.
    main.advance(300ms);
  }
  EXPECT_EQ(network.services()[0].endpoint.name, "Test Laptop");
  main.advance(499ms);
  EXPECT_EQ(network.services()[0].endpoint.name, "Test Laptop");
  main.advance(1ms);
  main.runUntilIdle();
  EXPECT_EQ(network.services()[0].endpoint.name, "Desk");
}

TEST_F(ReceiverModelTest, AReceiverThatCannotStartSaysWhyAndStaysDown) {
  // The private cache folder is a file: no incoming folder can be made.
  std::filesystem::create_directories(home() / ".cache");
  std::ofstream(home() / ".cache" / "velto") << "in the way";
  auto& receiver = makeModel();
  start();
  ASSERT_TRUE(receiver.lastError().get());
  // rfind with position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the system's reason after it open.
  EXPECT_EQ(receiver.lastError().get()->rfind("Couldn't start receiving: ", 0), 0u) << *receiver.lastError().get();
  EXPECT_FALSE(receiver.isRunning().get());
  EXPECT_FALSE(receiver.isAdvertising().get());
  EXPECT_EQ(receiver.port().get(), std::nullopt);
}

TEST_F(ReceiverModelTest, ReceivesOffersEndToEndThroughItsQueue) {
  auto given = options();
  given.server.decisionTimeout = ServerOptions::Seconds(1);
  auto& receiver = makeModel(given);
  std::vector<std::string> texts;
  receiver.onText = [&](const std::string& text, const RemoteSender&) { texts.push_back(text); };
  start();
  ASSERT_TRUE(receiver.port().get());
  const HostPort at{"127.0.0.1", *receiver.port().get()};
  const LocalPeer other{std::string(64, 'f'), "Other", DevicePlatform::android};
  const auto sendText = [&](std::string text) {
    return startTask(main.runtime, [this, at, other, text] {
      // This coroutine captures nothing and takes its values as parameters, because parameters are
      // copied into the coroutine's frame. Captures would stay in the lambda object, which is gone
      // once the call returns while the sending still runs.
      return [](Runtime runtime, LocalPeer me, HostPort at, std::string id, std::string text) -> asio::awaitable<void> {
        VeltoClient client(runtime, me);
        auto sending = client.send({OutgoingItem::makeText(text)}, at, id, std::nullopt, [](const SendEvent&) {});
        co_await std::move(sending);
      }(main.runtime, other, at, core->identity().id, text);
    });
  };

  // Accepted by the user.
  auto accepted = sendText("hello");
  ASSERT_TRUE(main.runUntil([&] { return receiver.offerPrompts().get().size() == 1; }));
  EXPECT_EQ(receiver.offerPrompts().get()[0]->sender.name, "Other");
  receiver.decide(*receiver.offerPrompts().get()[0], OfferDecision::accept);
  // The sender's end and the text's callback come on separate paths, so the test waits for both
  // before it checks either.
  ASSERT_TRUE(main.runUntil([&] { return accepted.outcome->done && !texts.empty(); }));
  EXPECT_EQ(accepted.outcome->error, nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"hello"});
  EXPECT_EQ(receiver.recents().get().front()->text, "hello");

  // Not answered: the receiver's time-out withdraws the prompt.
  auto timedOut = sendText("late");
  ASSERT_TRUE(main.runUntil([&] { return receiver.offerPrompts().get().size() == 1; }));
  ASSERT_TRUE(main.runUntil([&] { return timedOut.outcome->done && receiver.offerPrompts().get().empty(); }));
  EXPECT_NE(timedOut.outcome->error, nullptr);

  // Its host cools down: its next offer is declined at once, without a prompt.
  auto refused = sendText("again");
  ASSERT_TRUE(main.runUntil([&] { return refused.outcome->done; }));
  EXPECT_EQ(VeltoClientError::from(refused.outcome->error), VeltoClientError(VeltoClientError::declined));
  EXPECT_TRUE(receiver.offerPrompts().get().empty());
  // Ends the cool-down caused by the time-out. Without it the next offer would be declined like
  // the one before and no prompt would appear.
  main.advance(PromptBound::firstCoolDown);

  // The sender gives up: its disconnect withdraws the prompt too.
  auto given_up = sendText("gone");
  ASSERT_TRUE(main.runUntil([&] { return receiver.offerPrompts().get().size() == 1; }));
  given_up.task.cancel();
  ASSERT_TRUE(main.runUntil([&] { return given_up.outcome->done && receiver.offerPrompts().get().empty(); }));
  // Of the four texts sent, only the accepted "hello" was delivered.
  EXPECT_EQ(texts.size(), 1u);
}

// A sender that goes while its offer waits takes its prompt and its place with it at once,
// whatever it sent behind the offer: here the head of another request, its body in a TLS
// record of its own, and then the close (or a reset). The reader has stopped at the offer's
// end, so it is the socket's end that tells.
TEST_F(ReceiverModelTest, AnOfferWhoseSenderGoesIsWithdrawnAtOnceAndFreesItsPlace) {
  auto& receiver = makeModel();
  start();
  ASSERT_TRUE(receiver.port().get());
  const auto port = static_cast<std::uint16_t>(*receiver.port().get());
  const auto prompts = [&] { return receiver.offerPrompts().get().size(); };

  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    // Each round uses its own address, because the first one ends with unanswered questions and
    // leaves its address cooling down.
    const std::string source = reset ? "127.0.0.3" : "127.0.0.2";
    std::vector<std::unique_ptr<TLSTestClient>> waiting;
    for (std::size_t i = 0; i < ReceiverModel::maxWaitingPerSender; ++i) {
      waiting.push_back(offerFrom(port, source));
      // Waiting for each prompt before the next connection makes sure that the place is taken, so
      // the refusal below is due to the bound and not to the order of arrival.
      ASSERT_TRUE(main.runUntil([&] { return prompts() == i + 1; }, 10s)) << i;
    }
    const auto full = offerFrom(port, source)->read();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 403) << "the address's places are taken";

    auto& leaving = *waiting.front();
    ASSERT_TRUE(leaving.send(httpRequest("POST", "/nothing", {}, "", 100)));
    ASSERT_TRUE(leaving.send(std::string(100, 'b')));
    leaving.close(reset);
    // Exactly one prompt goes. The other connections from the same address are still open and
    // their questions have to stay.
    ASSERT_TRUE(main.runUntil([&] { return prompts() == ReceiverModel::maxWaitingPerSender - 1; }, 10s));

    // Once the address's cool-down after a question that ended unanswered is over, its place
    // is there again.
    main.advance(PromptBound::firstCoolDown);
    // The client has to stay alive until the prompt count is checked, since closing it would
    // withdraw the offer again.
    auto again = offerFrom(port, source);
    ASSERT_TRUE(main.runUntil([&] { return prompts() == ReceiverModel::maxWaitingPerSender; }, 10s));

    waiting.clear();
    again.reset();
    // prompts() counts every address, so the queue must be empty before the next round starts to
    // count from one.
    ASSERT_TRUE(main.runUntil([&] { return prompts() == 0; }, 10s));
  }
}

}  // namespace
}  // namespace velto::testing
