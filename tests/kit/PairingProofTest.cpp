/*
 * Checks the signed proof that ties a pairing to the sender's certificate. A transcript is built
 * from the ids, the commitment and the nonces, signed with the sender's private key, and verified
 * with the public key that publicKey() takes from a certificate matching the claimed id. The
 * openssl command line serves as the second implementation, exchanging keys and signatures through
 * files in a temporary folder. The remaining tests change one input at a time and expect a
 * refusal.
 */
#include "kit/PairingProof.hpp"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/pem.h>

#include <fstream>

#include "PairingVectors.hpp"
#include "Subprocess.hpp"
#include "TempFolder.hpp"
#include "kit/DeviceIdentity.hpp"
#include "kit/OpenSSLPtr.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

using namespace testing::pairingVectors;
using testing::uppercased;

// The receiver's nonce is passed before the sender's. Exchanging them gives other bytes, which a
// signature over this transcript does not cover.
Bytes fixedTranscript() { return PairingProof::transcript(senderID, receiverID, commit, receiverNonce, senderNonce); }

TEST(PairingProof, CommitmentAndTranscriptVectors) {
  EXPECT_EQ(PairingProof::commitment(senderNonce), commit);
  EXPECT_EQ(PairingProof::commitment(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Six lines, receiver nonce before sender nonce, no line feed after the last.
  EXPECT_EQ(textOf(fixedTranscript()), "VELTO-PAIR-V2\n" + senderID + "\n" + receiverID + "\n" + commit + "\n" +
                                           receiverNonce + "\n" + senderNonce);
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // subprocess opens it. Binary mode keeps the bytes unchanged.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const std::filesystem::path& file) {
  // A file that cannot be opened reads as empty bytes, not as an error.
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The same signature as a bare 64-byte r || s, the form some libraries produce.
Bytes rawSignature(const Bytes& der) {
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate cursor.
  const unsigned char* cursor = der.data();
  OpenSSLPtr<ECDSA_SIG, ECDSA_SIG_free> signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  EXPECT_TRUE(signature);
  Bytes raw(64);
  // Each number is padded with leading zeros to 32 bytes. Without that, a short r would leave its
  // bytes out of place, while s must start at offset 32.
  BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + 32, 32);
  return raw;
}

// Signatures cross between OpenSSL's command line and this code in both directions.
TEST(PairingProof, SignaturesAgreeWithTheOpenSSLCommandLine) {
  if (!testing::Subprocess::onPath("openssl")) GTEST_SKIP() << "openssl is not installed";
  const testing::TempFolder folder;
  const auto sender = DeviceIdentity::generate(Date::now());
  const auto publicKey = PairingProof::publicKey(sender.certificateDER, sender.id);
  ASSERT_TRUE(publicKey);
  const Bytes transcript = fixedTranscript();
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };
  writeBytes(path("transcript"), transcript);
  writeBytes(path("certificate.der"), sender.certificateDER);
  std::ofstream(path("key.pem")) << sender.privateKeyPEM();

  // ECDSA signatures normally differ from run to run, so the two implementations cannot be
  // compared byte for byte. Each one verifies what the other signed instead.
  testing::Subprocess signing({"openssl", "dgst", "-sha256", "-sign", path("key.pem"), "-out", path("cli.sig"),
                               path("transcript")});
  signing.finish();
  ASSERT_EQ(signing.exitCode(), 0);
  const Bytes cliSignature = readBytes(path("cli.sig"));
  EXPECT_TRUE(PairingProof::verify(VeltoCrypto::base64URL(cliSignature), transcript, publicKey));
  EXPECT_TRUE(PairingProof::verify(VeltoCrypto::base64(cliSignature), transcript, publicKey));  // padded, +/
  // The same r and s without the DER wrapping must be refused, so the encoding is part of what
  // verify() checks.
  EXPECT_FALSE(PairingProof::verify(VeltoCrypto::base64URL(rawSignature(cliSignature)), transcript, publicKey));

  // sign() returns Base64url text, while openssl expects the decoded signature bytes in the file.
  writeBytes(path("ours.sig"), *VeltoCrypto::base64URLDecode(PairingProof::sign(transcript, sender.privateKey)));
  // The public key is taken from the certificate and not from the private key file, so this also
  // shows that the certificate belongs to the signing key.
  testing::Subprocess extracting(
      {"openssl", "x509", "-inform", "DER", "-in", path("certificate.der"), "-pubkey", "-noout", "-out", path("pub.pem")});
  extracting.finish();
  ASSERT_EQ(extracting.exitCode(), 0);
  testing::Subprocess verifying({"openssl", "dgst", "-sha256", "-verify", path("pub.pem"), "-signature",
                                 path("ours.sig"), path("transcript")});
  EXPECT_EQ(verifying.finish(), "Verified OK\n");
  EXPECT_EQ(verifying.exitCode(), 0);
}

TEST(PairingProof, VerifyRefusesEverythingButTheSendersSignatureOverTheSameBytes) {
  const auto sender = DeviceIdentity::generate(Date::now());
  const auto other = DeviceIdentity::generate(Date::now());
  const auto senderKey = PairingProof::publicKey(sender.certificateDER, sender.id);
  const auto otherKey = PairingProof::publicKey(other.certificateDER, other.id);
  const Bytes transcript = fixedTranscript();
  const std::string signature = PairingProof::sign(transcript, sender.privateKey);
  // The unchanged call has to succeed first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(PairingProof::verify(signature, transcript, senderKey));

  const auto p384 = sharedKey(EVP_EC_gen("secp384r1"));
  struct Case {
    const char* name;
    std::string signature;
    Bytes transcript;
    std::shared_ptr<EVP_PKEY> key;
  };
  // Each row differs from the accepted call in one argument. The uppercase rows show that the
  // transcript keeps the case of its inputs, unlike the pairing code, which ignores the case of
  // the ids.
  const Case cases[] = {
      {"another key", signature, transcript, otherKey},
      {"receiver id in uppercase", signature,
       PairingProof::transcript(senderID, uppercased(receiverID), commit, receiverNonce, senderNonce), senderKey},
      {"commitment in uppercase", signature,
       PairingProof::transcript(senderID, receiverID, uppercased(commit), receiverNonce, senderNonce), senderKey},
      {"nonces exchanged", signature,
       PairingProof::transcript(senderID, receiverID, commit, senderNonce, receiverNonce), senderKey},
      {"not Base64", "not base64!", transcript, senderKey},
      {"empty", "", transcript, senderKey},
      {"a key of another curve", signature, transcript, p384},
      {"no key", signature, transcript, nullptr},
  };
  for (const auto& c : cases) EXPECT_FALSE(PairingProof::verify(c.signature, c.transcript, c.key)) << c.name;
  // Signing with the wrong curve throws, whereas verifying with it just returns false.
  EXPECT_THROW(PairingProof::sign(transcript, p384), std::invalid_argument);
}

// A self-signed certificate for a P-384 key: a well-formed certificate of the wrong kind.
Bytes p384Certificate() {
  const auto key = sharedKey(EVP_EC_gen("secp384r1"));
  X509Ptr certificate(X509_new());
  X509_set_version(certificate.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key.get());
  // Signing comes last because the signature covers the fields set above. X509_sign returns the
  // signature's size, or 0 on failure.
  EXPECT_GT(X509_sign(certificate.get(), key.get(), EVP_sha384()), 0);
  // With a null pointer, i2d_X509 allocates the buffer itself. The bytes are copied out before
  // OPENSSL_free releases it.
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

TEST(PairingProof, PublicKeyOnlyFromACertificateThatHashesToTheClaimedId) {
  const auto sender = DeviceIdentity::generate(Date::now());
  const auto other = DeviceIdentity::generate(Date::now());
  // The claimed id may be in uppercase and still match.
  const auto key = PairingProof::publicKey(sender.certificateDER, uppercased(sender.id));
  ASSERT_TRUE(key);
  // EVP_PKEY_eq can also return negative values for keys it cannot compare, so the result is
  // checked against 1 and not for being nonzero.
  EXPECT_EQ(EVP_PKEY_eq(key.get(), sender.privateKey.get()), 1);

  const Bytes garbage = bytesOf("not a certificate");
  const Bytes p384 = p384Certificate();
  EXPECT_FALSE(PairingProof::publicKey(sender.certificateDER, other.id));
  EXPECT_FALSE(PairingProof::publicKey(sender.certificateDER, ""));
  // From here on each input comes with its own correct hash, so the id matches and the refusal has
  // to come from the content: bytes that are no certificate, no bytes at all, or a key on the
  // wrong curve.
  EXPECT_FALSE(PairingProof::publicKey(garbage, VeltoCrypto::sha256Hex(garbage)));
  EXPECT_FALSE(PairingProof::publicKey({}, VeltoCrypto::sha256Hex(Bytes{})));
  EXPECT_FALSE(PairingProof::publicKey(p384, VeltoCrypto::sha256Hex(p384)));
}

}  // namespace
}  // namespace velto
