/*
 * Produces and checks the evidence that ties a pairing to a device key. The bytes built by
 * `transcript` are what `sign` signs and `verify` checks, so both devices must pass the same
 * fields in the same order. `publicKey` supplies the key for `verify` once the certificate matches
 * the claimed id. `verify` covers the signature alone; whether the revealed nonce fits the
 * commitment is a separate comparison, made with `commitment`.
 */
#include "kit/PairingProof.hpp"

#include <algorithm>
#include <stdexcept>

#include "kit/OpenSSLPtr.hpp"
#include "kit/P256Key.hpp"
#include "kit/ProtocolLabels.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"

namespace velto {

std::string PairingProof::commitment(std::string_view nonce) { return VeltoCrypto::sha256Hex(nonce); }

Bytes PairingProof::transcript(std::string_view senderID, std::string_view receiverID, std::string_view commit,
                               std::string_view receiverNonce, std::string_view senderNonce) {
  Bytes bytes = bytesOf(ProtocolLabels::pairingTranscript);
  for (std::string_view field : {senderID, receiverID, commit, receiverNonce, senderNonce}) {
    // The line feed goes before each field, so an empty field still takes its line: five empty
    // fields give 13 label bytes plus 5 line feeds, 18 in all.
    bytes.push_back('\n');
    bytes.insert(bytes.end(), field.begin(), field.end());
  }
  return bytes;
}

std::string PairingProof::sign(const Bytes& transcript, const std::shared_ptr<EVP_PKEY>& privateKey) {
  if (!P256Key::isP256(privateKey.get())) throw std::invalid_argument("pairing proofs are signed with P-256 keys");
  EVPMDCtxPtr context(EVP_MD_CTX_new());
  std::size_t length = 0;
  // With no output buffer, `EVP_DigestSign` only reports the largest size the signature can take;
  // the second call signs.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, transcript.data(), transcript.size()) != 1)
    throw std::runtime_error("signing the pairing transcript failed");
  Bytes signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, transcript.data(), transcript.size()) != 1)
    throw std::runtime_error("signing the pairing transcript failed");
  // A DER signature varies in length with r and s and can be shorter than the reported maximum.
  // Without the cut, leftover zero bytes would be encoded with it.
  signature.resize(length);
  return VeltoCrypto::base64URL(signature);
}

bool PairingProof::verify(std::string_view signature, const Bytes& transcript,
                          const std::shared_ptr<EVP_PKEY>& publicKey) {
  if (!P256Key::isP256(publicKey.get())) return false;
  const auto der = VeltoCrypto::base64URLDecode(signature);
  if (!der || der->empty()) return false;
  // OpenSSL takes only a DER ECDSA-Sig-Value here and rejects any other encoding of (r, s),
  // a bare r || s included.
  EVPMDCtxPtr context(EVP_MD_CTX_new());
  // OpenSSL returns 0 for a mismatch and may return a negative number for other errors, so only
  // exactly 1 counts as success.
  return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
         EVP_DigestVerify(context.get(), der->data(), der->size(), transcript.data(), transcript.size()) == 1;
}

std::shared_ptr<EVP_PKEY> PairingProof::publicKey(const Bytes& certificateDER, std::string_view deviceID) {
  const std::string claimed = Ascii::lowercase(deviceID);
  // The hash is compared before the certificate is parsed, so only bytes that match the claimed id
  // reach `ofCertificate`.
  if (!VeltoCrypto::constantTimeEquals(VeltoCrypto::sha256Hex(certificateDER), claimed)) return nullptr;
  return P256Key::ofCertificate(certificateDER);
}

}  // namespace velto
