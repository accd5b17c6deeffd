// The pairing requests against a scripted peer: what they send and how they check the answers.

#include <gtest/gtest.h>

#include "ClientFixture.hpp"
#include "ScriptedPeer.hpp"
#include "kit/Json.hpp"
#include "kit/PairingCode.hpp"
#include "kit/PairingProof.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto::testing {
namespace {

using E = VeltoClientError;

// std::string's own fill constructor repeats a single char, while "é" takes two bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string uppercase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class PairingRequestsTest : public ClientFixture {
 protected:
  // Hides the fixture's start() within this class. run() still reaches the fixture's own, because
  // that name is looked up in ClientFixture.
  Outcome<VeltoClient::PairingSession> start(const ScriptedPeer& peer, std::string expectedID) {
    return run([&, expectedID] { return client.pairStart(peer.address(), expectedID, identity); });
  }
};

TEST_F(PairingRequestsTest, TheStartAnswerIsChecked) {
  struct Row {
    std::string body;
    bool accepted;
  };
  // The nonce may have 256 bytes, counted as bytes and not as characters: 128 times "é" is 256 and
  // passes, 129 times is 258 and fails. The session has no such limit at 5,000 bytes, and unknown
  // fields are ignored, but both strings must be there and not be empty.
  const Row rows[] = {
      {R"({"session":"s1","nonce":")" + std::string(256, 'n') + "\"}", true},
      {R"({"session":"s1","nonce":")" + std::string(257, 'n') + "\"}", false},
      {R"({"session":"s1","nonce":")" + repeat("é", 128) + "\"}", true},
      {R"({"session":"s1","nonce":")" + repeat("é", 129) + "\"}", false},
      {R"({"session":")" + std::string(5000, 's') + R"(","nonce":"n","extra":[1,2]})", true},
      {R"({"session":"","nonce":"n"})", false},
      {R"({"session":"s1","nonce":""})", false},
      {R"({"session":"s1"})", false},
      {R"({"session":"s1","nonce":7})", false},
      {"not json", false},
  };
  for (const auto& row : rows) {
    // The row is captured by reference, which holds because the peer lives only within this turn
    // of the loop.
    ScriptedPeer peer([&row](PeerConnection& c) { c.reply(200, row.body); });
    const auto outcome = start(peer, peer.id());
    if (row.accepted) {
      ASSERT_TRUE(outcome.value) << row.body.substr(0, 80);
      EXPECT_EQ(outcome.value->receiverNonce, json::parse(row.body).value()["nonce"].get<std::string>());
    } else {
      EXPECT_TRUE(outcome.failedWith(E(E::invalidResponse))) << row.body.substr(0, 80);
    }
  }
}

TEST_F(PairingRequestsTest, TheStartCommitsToAFreshNonceAndDerivesTheCode) {
  ScriptedPeer peer([](PeerConnection& c) { c.reply(200, R"({"session":"s1","nonce":"receiver-nonce"})"); });
  const auto first = start(peer, peer.id());
  const auto second = start(peer, uppercase(peer.id()));
  ASSERT_TRUE(first.value && second.value);
  // Two starts with the same peer must not share a nonce, which also makes their codes and
  // commitments independent of each other.
  EXPECT_NE(first.value->senderNonce, second.value->senderNonce);
  EXPECT_EQ(first.value->senderNonce.size(), 43u);
  // The start request below carries this commitment but not the nonce itself, which the peer first
  // gets with the confirmation.
  EXPECT_EQ(first.value->commit, PairingProof::commitment(first.value->senderNonce));
  EXPECT_EQ(first.value->session, "s1");
  EXPECT_EQ(first.value->code,
            PairingCode::compute(identity.id, peer.id(), first.value->senderNonce, "receiver-nonce"));
  // Whatever the case of the expected id, both sides derive the same code.
  EXPECT_EQ(second.value->code,
            PairingCode::compute(identity.id, peer.id(), second.value->senderNonce, "receiver-nonce"));

  // The first of the two requests, so it has to hold the first session's commitment.
  const auto sent = json::decode<PairStartRequest>(peer.requests().at(0).body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, (PairStartRequest{identity.id, "Test Laptop", "macos", VeltoCrypto::base64URL(identity.certificateDER),
                                     first.value->commit}));
}

TEST_F(PairingRequestsTest, TheConfirmationProvesThisDeviceAndTakesOnlyAnAcceptanceWithAToken) {
  // Made by hand and not by pairStart, so the transcript to be signed is known in full.
  const VeltoClient::PairingSession session{"s1", "sender-nonce", "receiver-nonce", "commit", "1234"};
  // A refusal and an acceptance with an empty token both count as declined. A token with a space,
  // or an answer without name and platform, is malformed and gives `invalidResponse` even though
  // it says accepted.
  const std::pair<const char*, std::optional<E>> rows[] = {
      {R"({"accepted":true,"token":"peer-token","name":"Peer","platform":"windows"})", std::nullopt},
      {R"({"accepted":false,"token":"peer-token","name":"Peer","platform":"windows"})", E(E::declined)},
      {R"({"accepted":true,"token":"","name":"Peer","platform":"windows"})", E(E::declined)},
      {R"({"accepted":true,"token":"two words","name":"Peer","platform":"windows"})", E(E::invalidResponse)},
      {R"({"accepted":true,"token":"peer-token"})", E(E::invalidResponse)},
  };
  for (const auto& [body, expected] : rows) {
    ScriptedPeer peer([body = std::string(body)](PeerConnection& c) { c.reply(200, body); });
    // The id goes in as capitals, while the signature is checked below against the peer's id as it
    // is. Signing the id as given would fail that check.
    const auto outcome = run([&] { return client.pairConfirm(peer.address(), uppercase(peer.id()), identity, session, "my-token"); });
    if (!expected) {
      ASSERT_TRUE(outcome.value) << body;
      EXPECT_EQ(*outcome.value, (PairResponse{true, "peer-token", "Peer", "windows"}));
      const auto sent = json::decode<PairConfirmRequest>(peer.requests().at(0).body);
      ASSERT_TRUE(sent);
      EXPECT_EQ(sent->session, "s1");
      EXPECT_EQ(sent->nonce, "sender-nonce");
      EXPECT_EQ(sent->token, "my-token");
      // Signed over the transcript with the peer's id in lower case.
      const auto transcript = PairingProof::transcript(identity.id, peer.id(), "commit", "receiver-nonce", "sender-nonce");
      // Verified with the public key from this device's certificate, so the signature must come
      // from the matching private key. The transcript takes the receiver's nonce before the
      // sender's, the reverse of PairingCode::compute.
      EXPECT_TRUE(PairingProof::verify(sent->sig, transcript, PairingProof::publicKey(identity.certificateDER, identity.id)));
    } else {
      EXPECT_TRUE(outcome.failedWith(*expected)) << body;
    }
  }
}

TEST_F(PairingRequestsTest, UnpairSucceedsOnTwoStatuses) {
  // Success means 204 or 200, not the whole 2xx range: 201 is reported as an HTTP error, without a
  // code because its body is empty.
  const std::pair<int, std::optional<E>> rows[] = {
      {204, std::nullopt}, {200, std::nullopt}, {401, E(E::unauthorized)}, {201, E::makeHTTP(201, std::nullopt)}};
  for (const auto& [status, expected] : rows) {
    ScriptedPeer peer([status](PeerConnection& c) { c.reply(status, status == 401 ? R"({"error":"unauthorized"})" : ""); });
    const auto outcome = run([&] { return client.unpair(peer.address(), peer.id(), "peer-token"); });
    if (expected) EXPECT_TRUE(outcome.failedWith(*expected)) << status;
    else EXPECT_TRUE(outcome.value) << status;
  }
}

}  // namespace
}  // namespace velto::testing
