#include "kit/DeviceIdentity.hpp"

#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "kit/OpenSSLPtr.hpp"
#include "kit/P256Key.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

constexpr double kBackdating = 86'400;        // one day before creation
constexpr double kLifetime = 631'152'000;     // twenty years of 365.25 days after creation
constexpr std::string_view kCommonName = "Velto";
constexpr int kSerialBytes = 20;

using BasicConstraintsPtr = OpenSSLPtr<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using BitStringPtr = OpenSSLPtr<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using ExtendedKeyUsagePtr = OpenSSLPtr<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

// A positive serial from 20 random bytes; DER drops leading zero bytes and puts a 0x00 in
// front of a first byte of 0x80 or more.
ASN1IntegerPtr randomSerial() {
  std::array<unsigned char, kSerialBytes> random{};
  BIGNUMPtr number;
  do {
    require(RAND_bytes(random.data(), kSerialBytes) == 1, "secure random source failed");
    number.reset(BN_bin2bn(random.data(), kSerialBytes, nullptr));
    require(number != nullptr, "out of memory");
  } while (BN_is_zero(number.get()));  // zero is not a positive serial
  ASN1IntegerPtr serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
  require(serial != nullptr, "serial encoding failed");
  return serial;
}

// Whole seconds, half away from zero; OpenSSL picks UTCTime for the years 1950 to 2049 and
// GeneralizedTime outside them.
ASN1TimePtr certificateTime(Date date) {
  const auto seconds = static_cast<std::time_t>(std::llround(date.sinceUnixEpoch()));
  ASN1TimePtr time(ASN1_TIME_set(nullptr, seconds));
  require(time != nullptr, "time out of range");
  return time;
}

void appendExtension(X509* certificate, int nid, void* value) {
  require(X509_add1_ext_i2d(certificate, nid, value, 0, X509V3_ADD_APPEND) == 1, "extension failed");
}

void addExtensions(X509* certificate) {
  // Not a certificate authority, no path length: DER leaves both out, an empty SEQUENCE.
  BasicConstraintsPtr basic(BASIC_CONSTRAINTS_new());
  require(basic != nullptr, "out of memory");
  appendExtension(certificate, NID_basic_constraints, basic.get());

  BitStringPtr usage(ASN1_BIT_STRING_new());
  require(usage && ASN1_BIT_STRING_set_bit(usage.get(), 0, 1), "key usage failed");  // digitalSignature
  appendExtension(certificate, NID_key_usage, usage.get());

  ExtendedKeyUsagePtr extended(sk_ASN1_OBJECT_new_null());
  require(extended && sk_ASN1_OBJECT_push(extended.get(), OBJ_nid2obj(NID_server_auth)) &&
              sk_ASN1_OBJECT_push(extended.get(), OBJ_nid2obj(NID_client_auth)),
          "extended key usage failed");
  appendExtension(certificate, NID_ext_key_usage, extended.get());
}

Bytes selfSignedCertificate(EVP_PKEY* key, Date now) {
  X509Ptr certificate(X509_new());
  require(certificate && X509_set_version(certificate.get(), X509_VERSION_3), "version failed");
  require(X509_set_serialNumber(certificate.get(), randomSerial().get()), "serial failed");

  X509NamePtr name(X509_NAME_new());
  require(name && X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING,
                                             reinterpret_cast<const unsigned char*>(kCommonName.data()),
                                             static_cast<int>(kCommonName.size()), -1, 0),
          "name failed");
  require(X509_set_issuer_name(certificate.get(), name.get()) && X509_set_subject_name(certificate.get(), name.get()),
          "name failed");

  require(X509_set1_notBefore(certificate.get(), certificateTime(now.adding(-kBackdating)).get()) &&
              X509_set1_notAfter(certificate.get(), certificateTime(now.adding(kLifetime)).get()),
          "validity failed");
  require(X509_set_pubkey(certificate.get(), key), "public key failed");
  addExtensions(certificate.get());
  require(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "signing failed");

  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  require(length > 0, "encoding failed");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// What the store holds: an identity, nothing usable, or an answer that could not be read.
struct StoredIdentity {
  std::optional<DeviceIdentity> identity;
  std::optional<std::int32_t> readFailure;
};

StoredIdentity readStored(SecretStore& store) {
  // One request for both: each request to a keyring that hangs costs D-Bus's time-out.
  const auto found =
      store.lookupAll({std::string(DeviceIdentity::privateKeyItem), std::string(DeviceIdentity::certificateItem)});
  const SecretLookup& key = found.at(0);
  const SecretLookup& certificate = found.at(1);
  for (const auto* item : {&key, &certificate})
    if (item->outcome == SecretLookup::Outcome::failed) return {std::nullopt, item->status};
  if (key.outcome != SecretLookup::Outcome::found || certificate.outcome != SecretLookup::Outcome::found) return {};

  auto privateKey = P256Key::fromRaw(key.data);
  if (!privateKey) return {};
  // A certificate that is not of this key would be served and pinned as this device while
  // no one could prove to own it: such a pair is no identity.
  const auto certificateKey = P256Key::ofCertificate(certificate.data);
  if (!certificateKey || EVP_PKEY_eq(certificateKey.get(), privateKey.get()) != 1) return {};
  return {DeviceIdentity(std::move(privateKey), certificate.data), std::nullopt};
}

}  // namespace

DeviceIdentity::DeviceIdentity(std::shared_ptr<EVP_PKEY> privateKey, Bytes certificateDER)
    : privateKey(std::move(privateKey)),
      certificateDER(std::move(certificateDER)),
      id(VeltoCrypto::sha256Hex(this->certificateDER)) {}

std::string DeviceIdentity::privateKeyPEM() const {
  BIOPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !privateKey ||
      PEM_write_bio_PrivateKey(bio.get(), privateKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("private key cannot be written as PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

DeviceIdentity DeviceIdentity::generate(Date now) {
  auto key = P256Key::generateCompact();
  Bytes certificate = selfSignedCertificate(key.get(), now);
  return DeviceIdentity(std::move(key), std::move(certificate));
}

std::optional<DeviceIdentity> DeviceIdentity::load(SecretStore& store) {
  try {
    return readStored(store).identity;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

DeviceIdentity DeviceIdentity::loadOrCreate(SecretStore& store) {
  const auto lock = store.lockExclusive();
  StoredIdentity stored = readStored(store);
  if (stored.identity) return std::move(*stored.identity);
  // A store that could not answer may still hold the identity: replacing it would break
  // every pairing this device has.
  if (stored.readFailure) throw KeychainError(*stored.readFailure);

  DeviceIdentity identity = generate(Date::now());
  const std::string keyItem(privateKeyItem), certificateItemName(certificateItem);
  try {
    store.write(keyItem, P256Key::raw(*identity.privateKey));
    store.write(certificateItemName, identity.certificateDER);
  } catch (...) {
    // A key without its certificate (or beside an older one) is no identity; leave none.
    store.remove(keyItem);
    store.remove(certificateItemName);
    throw;
  }
  if (auto reloaded = load(store)) return std::move(*reloaded);
  return identity;
}

}  // namespace velto
