/*
 * Drives a receiver's pairing and unpairing routes, mostly over real test connections, and checks
 * the reply, the prompt, the known-device store and the emitted events together. A pairing takes
 * two requests: a start opens a session and returns its nonce, then a confirmation proves itself
 * against that session, raises a prompt and, once accepted, stores the device. The Pairing value
 * carries what both steps share, so it must be filled by the start before a confirmation can be
 * built from it. Derived fixtures change options or the prompt's automatic answer before the
 * receiver starts.
 */
#include <gtest/gtest.h>

#include "AsyncTestSupport.hpp"
#include "PeerFixture.hpp"
#include "kit/PairingProof.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"

namespace velto::testing {
namespace {

// SetUp ends by starting the receiver, so a derived fixture has to set its options before calling
// it, not after.
class PairingRoutesTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    // These cases start more pairings in a row from one host than a person would.
    options_.pairingStartsPerHost = 100;
    // Both ceilings are raised because a test's starts all count against one host and its network.
    // The longest test here makes eleven starts: ten refused cases and one from a blocked device.
    options_.pairingStartsPerNetwork = 100;
    start();
  }

  // Starts a pairing on the client and confirms it with the body changed by `edit`.
  std::optional<HTTPReply> confirmEdited(TLSTestClient& client, TestPeer& peer,
                                         const std::function<void(Json&)>& edit) {
    // The edit runs after the confirmation body is complete, so the fields it leaves alone keep
    // the values computed for the unedited body.
    TestPeer::Pairing pairing;
    const auto started = peer.start(client, pairing);
    // Without a session there is nothing to confirm. Handing back the start's own reply lets the
    // caller's status check show why it failed.
    if (!started || started->status != 200) return started;
    auto body = peer.confirmBody(pairing, identity_.id);
    edit(body);
    return client.roundTrip(post("/v2/pair/confirm", body));
  }

  // The device most tests pair. It remembers the token it was issued, and a test that needs a
  // second device creates its own.
  TestPeer peer;
};

TEST_F(PairingRoutesTest, PairingWithMatchingCodesStoresTheDeviceWhoseTokenThenAuthenticates) {
  setSettings([](ReceiveSettings& settings) {
    settings.name = "Receiver Desk";
    settings.receiving = false;  // pairing is served all the same
  });
  auto client = connect();
  TestPeer::Pairing pairing;
  const auto started = peer.start(*client, pairing);
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200);
  EXPECT_EQ(pairing.session.size(), 36u);
  EXPECT_EQ(pairing.receiverNonce.size(), 43u);

  const auto confirmed = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
  ASSERT_TRUE(confirmed);
  ASSERT_EQ(confirmed->status, 200) << confirmed->body;
  const auto answer = confirmed->json();
  EXPECT_EQ(answer["accepted"], true);
  EXPECT_EQ(answer["name"], "Receiver Desk");
  EXPECT_EQ(answer["platform"], "macos");
  // The peer keeps the issued token from here on: headers() sends it by default, and the stored
  // record is compared with it below.
  peer.keepToken(*confirmed);
  EXPECT_EQ(peer.token->size(), 43u);

  // Fatal, because the first prompt is indexed on the next line.
  ASSERT_EQ(pairings.prompts().size(), 1u);
  const auto prompt = pairings.prompts()[0];
  // The peer works out the code from its own side of the exchange, so equality means that both
  // devices would show the user the same code.
  EXPECT_EQ(prompt.code, peer.code(pairing, identity_.id));
  EXPECT_EQ(prompt.peerID, peer.id());
  EXPECT_EQ(prompt.name, peer.name);
  EXPECT_EQ(prompt.platformName, "windows");
  EXPECT_FALSE(prompt.replacesKnownDevice);

  const auto stored = knownDevices_->device(peer.id());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, peer.name);
  EXPECT_EQ(stored->platform, DevicePlatform::windows);
  EXPECT_EQ(stored->issuedToken, *peer.token);
  EXPECT_EQ(stored->peerToken, peer.tokenForReceiver);
  EXPECT_EQ(stored->policyOverride, KnownPolicy::autoAccept);
  EXPECT_FALSE(stored->blocked);
  // A first pairing leaves these fields unset. Pairing again must bring them back to this state,
  // which RepairingReplacesTheWholeRecord checks.
  EXPECT_FALSE(stored->localName || stored->lastHost || stored->lastPort || stored->clipboardAllowed);
  // The event is reported only once the answer has been written, so the client can have read its
  // reply before the event is recorded.
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(std::get<ReceiverEvent::Paired>(events()[0].value).device, *stored);

  // The issued token is the device's bearer token from now on.
  auto wrong = client->roundTrip(httpRequest("POST", "/v1/unpair", peer.headers("not-the-token")));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(wrong->error(), "unauthorized");
  // Sent on the connection that just got a 401: a refused token neither closes it nor removes the
  // device.
  auto unpaired = client->roundTrip(httpRequest("POST", "/v1/unpair", peer.headers()));
  ASSERT_TRUE(unpaired);
  EXPECT_EQ(unpaired->status, 204);
  EXPECT_EQ(unpaired->body, "");
  EXPECT_FALSE(knownDevices_->device(peer.id()));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"paired", "unpaired"}));
  EXPECT_EQ(std::get<ReceiverEvent::Unpaired>(events()[1].value).deviceID, peer.id());
}

TEST_F(PairingRoutesTest, StartRefusesWhatCannotBeThePeersOwnProof) {
  // Supplies a genuine id and certificate that belong to someone else, so those cases fail for the
  // mismatch and not for their format.
  TestPeer other;
  struct Case {
    std::string what;
    std::function<void(Json&)> edit;
    Headers headers;
    std::string code;
  };
  const auto certificateOf = [](const TestPeer& p) { return VeltoCrypto::base64URL(p.identity().certificateDER); };
  // Each case breaks one thing in an otherwise valid start. The sizes sit right at the limits: 63
  // characters where 64 are needed, 8193 bytes where 8192 are allowed.
  const Case cases[] = {
      {"id not hexadecimal", [](Json& b) { b["id"] = std::string(64, 'g'); }, {}, "bad_request"},
      {"id too short", [](Json& b) { b["id"] = std::string(63, 'a'); }, {}, "bad_request"},
      {"this device's own id", [&](Json& b) { b["id"] = identity_.id; }, {}, "bad_request"},
      {"commitment too short", [](Json& b) { b["commit"] = std::string(63, 'a'); }, {}, "bad_request"},
      {"commitment not hexadecimal", [](Json& b) { b["commit"] = std::string(64, 'z'); }, {}, "bad_request"},
      {"certificate not base64url", [](Json& b) { b["cert"] = "not base64!"; }, {}, "bad_request"},
      {"certificate over 8192 bytes", [](Json& b) { b["cert"] = VeltoCrypto::base64URL(Bytes(8193, 0x30)); }, {},
       "bad_request"},
      {"another device's certificate", [&](Json& b) { b["cert"] = certificateOf(other); }, {}, "bad_request"},
      {"header names another device", [](Json&) {}, {{"X-Velto-Id", other.id()}}, "bad_request"},
      {"missing key", [](Json& b) { b.erase("commit"); }, {}, "bad_request"},
  };
  auto client = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer::Pairing pairing;
    // A new body for each case, so that one case's edit cannot carry over into the next.
    auto body = peer.startBody(pairing);
    c.edit(body);
    const auto reply = client->roundTrip(post("/v2/pair/start", body, c.headers));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->error(), c.code);
  }
  // A refused start must not leave a session behind that would take up room in the table.
  EXPECT_EQ(server_->pairings().count(), 0u);

  // Blocked only after the loop, so the 400s above concern a device the receiver does not know.
  // This start is valid in itself, hence 403 "declined" and not 400.
  addKnown(peer, std::nullopt, true);
  TestPeer::Pairing pairing;
  const auto blocked = peer.start(*client, pairing);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->status, 403);
  EXPECT_EQ(blocked->error(), "declined");
}

TEST_F(PairingRoutesTest, UpperCaseIdAndCommitmentAreTakenAndTheTranscriptKeepsTheCommitmentAsSent) {
  auto client = connect();
  TestPeer::Pairing pairing;
  auto body = peer.startBody(pairing);
  const std::string upperID = Ascii::uppercase(peer.id());
  // Changed in the pairing as well as in the body, because the confirmation is computed from the
  // pairing. If the receiver changed the case before its own computation, the two sides would
  // differ and the proof would fail.
  pairing.commit = Ascii::uppercase(pairing.commit);
  body["id"] = upperID;
  body["commit"] = pairing.commit;
  const auto started = client->roundTrip(post("/v2/pair/start", body, {{"X-Velto-Id", upperID}}));
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200);
  // The start was posted by hand, so the session and nonce that peer.start() would fill in are
  // copied from the reply.
  pairing.session = started->json()["session"];
  pairing.receiverNonce = started->json()["nonce"];

  const auto confirmed = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->status, 200) << confirmed->body;
  // Looked up by the peer's own id, not by the upper-case spelling that was sent.
  EXPECT_TRUE(knownDevices_->device(peer.id()));
}

TEST_F(PairingRoutesTest, ConfirmationThatDoesNotProveItselfIsRefusedAndUsesUpTheSession) {
  struct Case {
    std::string what;
    std::function<void(Json&)> edit;
    std::string code;
  };
  // The 257-byte values are one over the limit; TokenOfVisibleASCIIUpTo256BytesIsTaken covers the
  // accepted side. Spaces and control characters are refused in a token, since a line break would
  // end the header line that carries it.
  const Case cases[] = {
      {"wrong nonce", [](Json& b) { b["nonce"] = "another nonce"; }, "bad_proof"},
      {"nonce over 256 bytes", [](Json& b) { b["nonce"] = std::string(257, 'n'); }, "bad_proof"},
      {"empty token", [](Json& b) { b["token"] = ""; }, "bad_proof"},
      {"token over 256 bytes", [](Json& b) { b["token"] = std::string(257, 't'); }, "bad_proof"},
      {"token with a space", [](Json& b) { b["token"] = "two words"; }, "bad_proof"},
      {"token with a control character", [](Json& b) { b["token"] = "line\r\nX-Evil: 1"; }, "bad_proof"},
      {"token with a tab", [](Json& b) { b["token"] = "tab\there"; }, "bad_proof"},
      {"token beyond ASCII", [](Json& b) { b["token"] = "tök"; }, "bad_proof"},
      {"signature of other bytes", [](Json& b) { b["sig"] = VeltoCrypto::base64URL(Bytes(70, 1)); }, "bad_proof"},
      {"signature not base64", [](Json& b) { b["sig"] = "%%%"; }, "bad_proof"},
  };
  auto client = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer::Pairing pairing;
    // Every case needs its own session, because a refused confirmation uses it up.
    ASSERT_EQ(statusOf(peer.start(*client, pairing)), 200);
    auto body = peer.confirmBody(pairing, identity_.id);
    c.edit(body);
    const auto refused = client->roundTrip(post("/v2/pair/confirm", body));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->error(), c.code);
    // The connection has to stay open: the retry below and the remaining cases use it too.
    EXPECT_EQ(refused->header("Connection"), "keep-alive");
    // The session is gone, also for the right proof.
    const auto again = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404);
    EXPECT_EQ(again->error(), "not_found");
  }
  // The proof is checked before the user is asked, so a bad one never raises a prompt.
  EXPECT_TRUE(pairings.prompts().empty());
  EXPECT_TRUE(knownDevices_->all().empty());
}

TEST_F(PairingRoutesTest, TokenOfVisibleASCIIUpTo256BytesIsTaken) {
  auto client = connect();
  // 200 letters, the 32 ASCII punctuation characters and 24 more letters make exactly 256 bytes,
  // the longest token accepted.
  const std::string token = std::string(200, 'a') + "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~" + std::string(24, 'z');
  ASSERT_EQ(token.size(), 256u);
  const auto confirmed = confirmEdited(*client, peer, [&](Json& b) { b["token"] = token; });
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->status, 200);
  EXPECT_EQ(knownDevices_->device(peer.id())->peerToken, token);
}

TEST_F(PairingRoutesTest, BlockedBetweenStartAndConfirmationIsDeclinedAfterTheProof) {
  auto client = connect();
  TestPeer::Pairing pairing;
  ASSERT_EQ(statusOf(peer.start(*client, pairing)), 200);
  // Blocked after the start has passed its own check, so only the confirmation can still catch it.
  // It must do so before showing a prompt.
  addKnown(peer, std::nullopt, true);
  const auto declined = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 403);
  EXPECT_EQ(declined->error(), "declined");
  EXPECT_TRUE(pairings.prompts().empty());
}

TEST_F(PairingRoutesTest, RepairingReplacesTheWholeRecord) {
  auto known = addKnown(peer, KnownPolicy::autoAccept);
  // Gives the old record values that a new pairing must clear, so that keeping any of them would
  // show.
  knownDevices_->update(peer.id(), [](KnownDevice& device) {
    device.localName = "Living room";
    device.lastHost = "10.0.0.2";
    device.clipboardAllowed = false;
  });
  // The second flag decides the stored policy: with false the device is stored as "ask", although
  // the old record said autoAccept.
  pairings.setAutoAnswer(PairDecision{true, false});
  peer.platform = "Windows";  // not a platform value: kept in the prompt, stored as windows
  const auto confirmed = pair(peer);
  ASSERT_TRUE(confirmed);
  ASSERT_EQ(confirmed->status, 200);
  EXPECT_TRUE(pairings.prompts()[0].replacesKnownDevice);
  EXPECT_EQ(pairings.prompts()[0].platformName, "Windows");
  const auto stored = knownDevices_->device(peer.id());
  EXPECT_EQ(stored->platform, DevicePlatform::windows);
  EXPECT_EQ(stored->policyOverride, KnownPolicy::ask);
  EXPECT_NE(stored->issuedToken, known.issuedToken);
  EXPECT_FALSE(stored->localName || stored->lastHost || stored->clipboardAllowed);
  EXPECT_EQ(knownDevices_->all().size(), 1u);
}

TEST_F(PairingRoutesTest, DeclinedPairingStoresNothing) {
  // The second flag is set, yet a declined prompt stores nothing.
  pairings.setAutoAnswer(PairDecision{false, true});
  const auto declined = pair(peer);
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 403);
  EXPECT_EQ(declined->error(), "declined");
  EXPECT_EQ(declined->header("Connection"), "keep-alive");
  EXPECT_TRUE(knownDevices_->all().empty());
  EXPECT_TRUE(events().empty());
}

// No automatic answer is given, so a prompt stays open until the shortened decision time of 300 ms
// runs out.
class PairingWaitTest : public PairingRoutesTest {
 protected:
  void SetUp() override {
    options_.decisionTimeout = std::chrono::milliseconds(300);
    pairings.setAutoAnswer(std::nullopt);
    PairingRoutesTest::SetUp();
  }
};

TEST_F(PairingWaitTest, NoAnswerInTimeIsATimeOutThatClosesTheConnection) {
  auto client = connect();
  TestPeer::Pairing pairing;
  ASSERT_EQ(statusOf(peer.start(*client, pairing)), 200);
  const auto timedOut = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->status, 408);
  EXPECT_EQ(timedOut->error(), "timeout");
  // Unlike a declined pairing, which keeps the connection alive, a time-out ends it.
  EXPECT_TRUE(client->closedByPeer());
  EXPECT_EQ(pairings.withdrawn(), 1);
  EXPECT_TRUE(knownDevices_->all().empty());
}

// Runs with the fixture's usual decision time, not the 300 ms of PairingWaitTest, so that the
// withdrawal comes from the peer leaving.
TEST_F(PairingRoutesTest, PeerThatLeavesWhileThePromptIsShownWithdrawsIt) {
  pairings.setAutoAnswer(std::nullopt);
  auto client = connect();
  TestPeer::Pairing pairing;
  ASSERT_EQ(statusOf(peer.start(*client, pairing)), 200);
  // Only sent, not awaited: no reply comes while the prompt is unanswered.
  ASSERT_TRUE(client->send(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id))));
  // Closing before the prompt is up would leave nothing to withdraw.
  ASSERT_TRUE(pairings.waitForPrompts(1));
  client->close(true);
  EXPECT_TRUE(pairings.waitForWithdrawn(1));
  // The withdrawn prompt answered "accept", which must not count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Something that must not happen cannot be waited for, so the pause above gives a late store or
  // event time to show up.
  EXPECT_TRUE(knownDevices_->all().empty());
  EXPECT_TRUE(events().empty());
}

class PairingLifetimeTest : public PairingRoutesTest {
 protected:
  void SetUp() override {
    options_.pairingLifetime = std::chrono::milliseconds(100);
    PairingRoutesTest::SetUp();
  }
};

TEST_F(PairingLifetimeTest, SessionLapsesAfterItsLifetime) {
  auto client = connect();
  TestPeer::Pairing pairing;
  ASSERT_EQ(statusOf(peer.start(*client, pairing)), 200);
  // 150 ms is past the 100 ms lifetime, so even a correct proof finds no session.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto late = client->roundTrip(post("/v2/pair/confirm", peer.confirmBody(pairing, identity_.id)));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 404);
  // The late attempt also removes the lapsed entry.
  EXPECT_EQ(server_->pairings().count(), 0u);
}

// The accepted answer that never reached the peer: the store goes back to what it was.
class PairingAfterWriteTest : public PairingRoutesTest {
 protected:
  // The start goes over a connection, but the confirmation is routed directly, so the test holds
  // the response and its after-write step and decides whether the write succeeded. EXPECT is used
  // because gtest's fatal assertions need a function returning void.
  RouteOutcome confirmWithoutSending() {
    TestPeer::Pairing pairing;
    EXPECT_EQ(statusOf(peer.start(*connect(), pairing)), 200);
    return routeDirectly("POST", "/v2/pair/confirm", {}, json::encode(peer.confirmBody(pairing, identity_.id)));
  }
};

TEST_F(PairingAfterWriteTest, UnwrittenAnswerRemovesANewDevice) {
  auto outcome = confirmWithoutSending();
  ASSERT_EQ(outcome.response.status, 200);
  ASSERT_TRUE(outcome.afterWrite);
  // The device is stored before the answer is written. The after-write step then either reports
  // the pairing or undoes it.
  EXPECT_TRUE(knownDevices_->device(peer.id()));
  runAfterWrite(outcome, false);
  EXPECT_FALSE(knownDevices_->device(peer.id()));
  EXPECT_TRUE(events().empty());
}

TEST_F(PairingAfterWriteTest, UnwrittenAnswerRestoresThePreviousRecord) {
  const auto previous = addKnown(peer, KnownPolicy::ask);
  knownDevices_->update(peer.id(), [](KnownDevice& device) { device.localName = "Mine"; });
  // Taken after the local name was set, so the comparison below covers that field too; `previous`
  // predates it and serves only for its token.
  const auto before = *knownDevices_->device(peer.id());
  auto outcome = confirmWithoutSending();
  EXPECT_NE(knownDevices_->device(peer.id())->issuedToken, previous.issuedToken);
  runAfterWrite(outcome, false);
  EXPECT_EQ(knownDevices_->device(peer.id()), before);
  EXPECT_TRUE(events().empty());

  // The same path with a successful write. No event came from the undone attempt, so exactly one
  // is expected.
  auto written = confirmWithoutSending();
  runAfterWrite(written, true);
  EXPECT_EQ(eventNames(), std::vector<std::string>{"paired"});
}

TEST_F(PairingRoutesTest, UnpairNeedsAnAuthenticatedDevice) {
  addKnown(peer);
  // Has a valid token of its own, so its refusal is due to the block alone. That token also serves
  // as the wrong one for the other peer.
  TestPeer blocked;
  addKnown(blocked, std::nullopt, true);
  const std::pair<std::string, Headers> cases[] = {
      {"no token", {{"X-Velto-Id", peer.id()}}},
      {"no id", {{"Authorization", "Bearer " + *peer.token}}},
      {"another device's token", peer.headers(*blocked.token)},
      {"blocked device", blocked.headers()},
  };
  auto client = connect();
  for (const auto& [what, headers] : cases) {
    const auto refused = client->roundTrip(httpRequest("POST", "/v1/unpair", headers));
    ASSERT_TRUE(refused) << what;
    EXPECT_EQ(refused->status, 401) << what;
    EXPECT_EQ(refused->error(), "unauthorized") << what;
  }
  // Both records are still there: a refused unpair removes neither the sender nor the device it
  // named.
  EXPECT_EQ(knownDevices_->all().size(), 2u);
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace velto::testing
