#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "kit/Date.hpp"
#include "platform/Bytes.hpp"
#include "platform/SecretStore.hpp"

namespace velto {

// This device's P-256 key and self-signed certificate. The id, the lowercase hex SHA-256 of
// the certificate's DER, names the device everywhere (discovery, headers, pinning).
// Immutable once built (its fields are const, so the id cannot drift from the certificate);
// any thread may read it.
struct DeviceIdentity {
  // Secret-store items: the key's raw 32-byte private scalar and the certificate's DER.
  static constexpr std::string_view privateKeyItem = "identity.privateKey";
  static constexpr std::string_view certificateItem = "identity.certificate";

  const std::shared_ptr<EVP_PKEY> privateKey;
  const Bytes certificateDER;
  const std::string id;

  // Takes the key and certificate as given and computes the id from the certificate.
  DeviceIdentity(std::shared_ptr<EVP_PKEY> privateKey, Bytes certificateDER);

  // The private key as PEM text of its PKCS #8 encoding.
  std::string privateKeyPEM() const;

  // A new key and certificate, the certificate valid from a day before `now` until twenty
  // years after it. Throws on failure.
  static DeviceIdentity generate(Date now);
  // The stored identity, or none when the store lacks it, cannot be read, or holds a key and
  // certificate that do not belong together. Never throws.
  static std::optional<DeviceIdentity> load(SecretStore& store);
  // The stored identity, else a new one that is stored first. Holds the store's exclusive
  // lock throughout, so that two processes starting at once end with one identity. Creates
  // one only when the store proves the identity absent; throws KeychainError when the store
  // cannot be read or written, and leaves no half-written identity behind.
  static DeviceIdentity loadOrCreate(SecretStore& store);
};

}  // namespace velto
