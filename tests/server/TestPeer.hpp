#pragma once

// The sending side of the peer protocol as a test plays it: a device with its own P-256
// identity that pairs with the receiver (commitment, signed transcript) and then calls it with
// its id, name and bearer token.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TLSTestClient.hpp"
#include "kit/DeviceIdentity.hpp"

namespace velto::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

class TestPeer {
 public:
  // One started pairing, as the sender keeps it between start and confirm.
  struct Pairing {
    std::string nonce;   // the sender's nonce, committed to at the start
    std::string commit;  // as sent
    std::string session;
    std::string receiverNonce;
  };

  TestPeer();

  const DeviceIdentity& identity() const { return identity_; }
  const std::string& id() const { return identity_.id; }

  // "X-Velto-Id", "X-Velto-Name" (encoded) and "X-Velto-Platform", and the bearer token once
  // paired (or `token` when given).
  Headers headers(std::optional<std::string> token = std::nullopt) const;

  // The start request's JSON for a fresh nonce; `pairing` keeps the nonce and the commitment.
  Json startBody(Pairing& pairing) const;
  // Posts the start and keeps the session and the receiver's nonce; the reply as it came.
  std::optional<HTTPReply> start(TLSTestClient& client, Pairing& pairing, const Headers& extra = {}) const;
  // The confirm request's JSON with the transcript signed by this device's key.
  Json confirmBody(const Pairing& pairing, const std::string& receiverID) const;
  // The code this side derives; the receiver's prompt must show the same.
  std::string code(const Pairing& pairing, const std::string& receiverID) const;
  // Keeps the token that a successful confirmation issued.
  void keepToken(const HTTPReply& confirmed);

  std::string name = "Peer \"Deux\" ☂";
  std::string platform = "windows";
  // This device's token for the receiver, sent at confirmation.
  std::string tokenForReceiver;
  // The receiver's token for this device, issued at pairing.
  std::optional<std::string> token;

 private:
  DeviceIdentity identity_;
};

// A JSON body posted as a request.
std::string post(const std::string& target, const Json& body, const Headers& headers = {});

}  // namespace velto::testing
