/*
 * Walks a sender through pairing: startBody() puts a fresh nonce and its commitment into the
 * caller's Pairing, start() adds the receiver's half, and confirmBody() and code() derive from the
 * whole. The steps need that order and one Pairing throughout. keepToken() then stores the issued
 * token, which headers() sends by default.
 */
#include "TestPeer.hpp"

#include "kit/PairingCode.hpp"
#include "kit/PairingProof.hpp"
#include "kit/VeltoCrypto.hpp"
#include "kit/VeltoHeader.hpp"

namespace velto::testing {

TestPeer::TestPeer() : tokenForReceiver(VeltoCrypto::randomToken()), identity_(DeviceIdentity::generate(Date::now())) {}

Headers TestPeer::headers(std::optional<std::string> bearer) const {
  Headers out{{"X-Velto-Id", id()}, {"X-Velto-Name", VeltoHeader::encodeName(name)}, {"X-Velto-Platform", platform}};
  // A given bearer wins over the stored token; with neither, no Authorization header is sent.
  if (!bearer) bearer = token;
  if (bearer) out.emplace_back("Authorization", "Bearer " + *bearer);
  return out;
}

// Sends only the commitment; confirmBody() reveals the nonce. A second call replaces both, so a
// session started earlier no longer matches this Pairing.
Json TestPeer::startBody(Pairing& pairing) const {
  pairing.nonce = VeltoCrypto::randomToken();
  pairing.commit = PairingProof::commitment(pairing.nonce);
  return Json{{"id", id()},
              {"name", name},
              {"platform", platform},
              {"cert", VeltoCrypto::base64URL(identity_.certificateDER)},
              {"commit", pairing.commit}};
}

std::optional<HTTPReply> TestPeer::start(TLSTestClient& client, Pairing& pairing, const Headers& extra) const {
  auto reply = client.roundTrip(post("/v2/pair/start", startBody(pairing), extra));
  // Any other status leaves session and receiverNonce as they were.
  if (reply && reply->status == 200) {
    pairing.session = reply->json().value("session", "");
    pairing.receiverNonce = reply->json().value("nonce", "");
  }
  return reply;
}

Json TestPeer::confirmBody(const Pairing& pairing, const std::string& receiverID) const {
  // Uses the stored commitment, not one recomputed from the nonce.
  const auto transcript =
      PairingProof::transcript(id(), receiverID, pairing.commit, pairing.receiverNonce, pairing.nonce);
  return Json{{"session", pairing.session},
              {"nonce", pairing.nonce},
              {"token", tokenForReceiver},
              {"sig", PairingProof::sign(transcript, identity_.privateKey)}};
}

std::string TestPeer::code(const Pairing& pairing, const std::string& receiverID) const {
  return PairingCode::compute(id(), receiverID, pairing.nonce, pairing.receiverNonce);
}

void TestPeer::keepToken(const HTTPReply& confirmed) { token = confirmed.json().value("token", ""); }

std::string post(const std::string& target, const Json& body, const Headers& headers) {
  return httpRequest("POST", target, headers, json::encode(body));
}

}  // namespace velto::testing
