#pragma once

#include <memory>

#include <openssl/types.h>

#include "platform/Bytes.hpp"

namespace velto {

// P-256 (secp256r1) ECDSA keys in the forms the device identity and the pairing proof need.
struct P256Key {
  // A new random private key whose public point has the smaller of its two possible y
  // coordinates (y <= p - y), so that the x coordinate alone names it. Throws on failure.
  static std::shared_ptr<EVP_PKEY> generateCompact();
  // The private key from its raw form: the 32-byte big-endian private scalar, which must
  // lie in 1 ... n-1. None for anything else.
  static std::shared_ptr<EVP_PKEY> fromRaw(const Bytes& raw);
  // The raw form of a P-256 private key. Throws when the key has no private part.
  static Bytes raw(const EVP_PKEY& key);
  // Whether the key (public or private) is an EC key on the P-256 curve.
  static bool isP256(const EVP_PKEY* key);
  // The public key of a DER certificate when it is a P-256 key; none when the bytes are not
  // exactly one certificate or its key is of another kind.
  static std::shared_ptr<EVP_PKEY> ofCertificate(const Bytes& certificateDER);
};

}  // namespace velto
