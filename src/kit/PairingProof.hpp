#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "platform/Bytes.hpp"

namespace velto {

// What binds a pairing to the device that starts it: the sender commits to its nonce before
// it sees the receiver's, then signs the transcript of both ids, the commitment and both
// nonces with its identity key; the receiver checks both with the key of the certificate
// whose hash is the sender's claimed id. Pure functions, callable from any thread.
struct PairingProof {
  // SHA-256 of the nonce's UTF-8 bytes, as 64 lowercase hexadecimal digits.
  static std::string commitment(std::string_view nonce);
  // The signed bytes: the transcript label, then senderID, receiverID, commit, receiverNonce
  // and senderNonce, each on a line of its own, no line feed at the end. The fields are
  // taken exactly as given (no trimming, no change of case).
  static Bytes transcript(std::string_view senderID, std::string_view receiverID, std::string_view commit,
                          std::string_view receiverNonce, std::string_view senderNonce);
  // ECDSA P-256 with SHA-256 over the transcript: the DER signature in unpadded base64url.
  // Throws when the key is not a P-256 private key or signing fails.
  static std::string sign(const Bytes& transcript, const std::shared_ptr<EVP_PKEY>& privateKey);
  // Whether the signature (base64url with or without padding, or standard Base64, holding a
  // DER signature) is the P-256 key's over the transcript. False for every bad input.
  static bool verify(std::string_view signature, const Bytes& transcript, const std::shared_ptr<EVP_PKEY>& publicKey);
  // The P-256 public key of the certificate when the certificate's SHA-256 is the device id
  // (compared in lowercase); none otherwise, or when it is no certificate or holds another
  // kind of key. Nothing else of the certificate matters: its hash binds it to the device.
  static std::shared_ptr<EVP_PKEY> publicKey(const Bytes& certificateDER, std::string_view deviceID);
};

}  // namespace velto
