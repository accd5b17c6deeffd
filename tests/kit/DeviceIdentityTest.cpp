#include "kit/DeviceIdentity.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <fstream>
#include <set>

#include "Hex.hpp"
#include "NoSessionBus.hpp"
#include "ScriptedSecretStore.hpp"
#include "Subprocess.hpp"
#include "TempFolder.hpp"
#include "kit/OpenSSLPtr.hpp"
#include "kit/P256Key.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/KeychainStore.hpp"

namespace velto {
namespace {

using testing::fromHex;
using testing::hex;

constexpr double kUnixOfReference = Date::referenceDateUnixSeconds;

Date unixDate(double unixSeconds) { return Date{unixSeconds - kUnixOfReference}; }

X509Ptr parse(const Bytes& der) {
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  EXPECT_TRUE(certificate);
  EXPECT_EQ(cursor, der.data() + der.size());
  return certificate;
}

template <class T, class Encode>
Bytes derOf(const T* value, Encode encode) {
  unsigned char* out = nullptr;
  const int length = encode(value, &out);
  EXPECT_GT(length, 0);
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

std::int64_t unixSecondsOf(const ASN1_TIME* time) {
  std::tm parts{};
  EXPECT_EQ(ASN1_TIME_to_tm(time, &parts), 1);
  return timegm(&parts);
}

void expectECDSAWithSHA256(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  int parameterType = 0;
  const void* parameters = nullptr;
  X509_ALGOR_get0(&object, &parameterType, &parameters, algorithm);
  EXPECT_EQ(OBJ_obj2nid(object), NID_ecdsa_with_SHA256);
  EXPECT_EQ(parameterType, V_ASN1_UNDEF);  // parameters absent, not NULL
}

// The y coordinate of the key's public point is the smaller of y and p - y.
bool hasCompactPublicKey(const EVP_PKEY* key) {
  Bytes point(65);
  std::size_t length = 0;
  EXPECT_TRUE(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length));
  EXPECT_EQ(length, 65u);
  EXPECT_EQ(point[0], 0x04);
  BIGNUM* p = nullptr;
  BN_hex2bn(&p, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  BIGNUMPtr prime(p), y(BN_bin2bn(point.data() + 33, 32, nullptr)), mirrored(BN_new());
  BN_sub(mirrored.get(), prime.get(), y.get());
  return BN_cmp(y.get(), mirrored.get()) <= 0;
}

TEST(DeviceIdentity, CertificateHasExactlyTheFixedFields) {
  const auto identity = DeviceIdentity::generate(unixDate(1'717'171'717.25));
  EXPECT_EQ(identity.id, VeltoCrypto::sha256Hex(identity.certificateDER));
  EXPECT_TRUE(VeltoCrypto::isDeviceID(identity.id));
  const auto certificate = parse(identity.certificateDER);
  ASSERT_TRUE(certificate);

  EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
  expectECDSAWithSHA256(X509_get0_tbs_sigalg(certificate.get()));
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* outerAlgorithm = nullptr;
  X509_get0_signature(&signature, &outerAlgorithm, certificate.get());
  expectECDSAWithSHA256(outerAlgorithm);

  // commonName "Velto" as a UTF8String (tag 0x0c), one attribute in one RDN, twice.
  const Bytes name = fromHex("3010 310e 300c 0603 550403 0c05 56656c746f");
  EXPECT_EQ(derOf(X509_get_issuer_name(certificate.get()), i2d_X509_NAME), name);
  EXPECT_EQ(derOf(X509_get_subject_name(certificate.get()), i2d_X509_NAME), name);

  const X509_PUBKEY* publicKeyInfo = X509_get_X509_PUBKEY(certificate.get());
  ASN1_OBJECT* keyAlgorithm = nullptr;
  const unsigned char* point = nullptr;
  int pointLength = 0;
  X509_ALGOR* keyParameters = nullptr;
  ASSERT_TRUE(X509_PUBKEY_get0_param(&keyAlgorithm, &point, &pointLength, &keyParameters, publicKeyInfo));
  EXPECT_EQ(OBJ_obj2nid(keyAlgorithm), NID_X9_62_id_ecPublicKey);
  int curveType = 0;
  const void* curve = nullptr;
  X509_ALGOR_get0(nullptr, &curveType, &curve, keyParameters);
  ASSERT_EQ(curveType, V_ASN1_OBJECT);
  EXPECT_EQ(OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(curve)), NID_X9_62_prime256v1);
  EXPECT_EQ(pointLength, 65);
  EXPECT_EQ(point[0], 0x04);

  const ASN1_BIT_STRING* issuerUID = nullptr;
  const ASN1_BIT_STRING* subjectUID = nullptr;
  X509_get0_uids(certificate.get(), &issuerUID, &subjectUID);
  EXPECT_EQ(issuerUID, nullptr);
  EXPECT_EQ(subjectUID, nullptr);

  // Whole extensions, so that an explicit critical flag would show: basicConstraints with an
  // empty SEQUENCE, keyUsage digitalSignature only, extKeyUsage serverAuth then clientAuth.
  const std::vector<std::string> extensions = {
      "3009 0603551d13 0402 3000",
      "300b 0603551d0f 0404 03020780",
      "301d 0603551d25 0416 3014 06082b06010505070301 06082b06010505070302",
  };
  ASSERT_EQ(X509_get_ext_count(certificate.get()), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(hex(derOf(X509_get_ext(certificate.get(), i), i2d_X509_EXTENSION)), hex(fromHex(extensions[i])))
        << "extension " << i;

  EXPECT_EQ(X509_verify(certificate.get(), identity.privateKey.get()), 1);
  EXPECT_EQ(signature->flags & 0x07, 0);  // no unused bits
}

TEST(DeviceIdentity, ValidityRunsFromADayBeforeUntilTwentyYearsAfterCreation) {
  struct Case {
    double unixNow;
    std::int64_t notBefore, notAfter;
    int notBeforeType, notAfterType;
  };
  const Case cases[] = {
      // Halves round away from zero; notAfter counts from creation, not from notBefore.
      {1'717'171'717.5, 1'717'085'318, 2'348'323'718, V_ASN1_UTCTIME, V_ASN1_UTCTIME},
      {1'717'171'717.4, 1'717'085'317, 2'348'323'717, V_ASN1_UTCTIME, V_ASN1_UTCTIME},
      // Created in 2040: notAfter lies in 2060, past UTCTime's years.
      {2'208'988'800, 2'208'902'400, 2'840'140'800, V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME},
      // Created at noon on 1950-01-01: notBefore lies in 1949.
      {-631'108'800, -631'195'200, 43'200, V_ASN1_GENERALIZEDTIME, V_ASN1_UTCTIME},
  };
  for (const auto& c : cases) {
    const auto certificate = parse(DeviceIdentity::generate(unixDate(c.unixNow)).certificateDER);
    ASSERT_TRUE(certificate);
    const ASN1_TIME* notBefore = X509_get0_notBefore(certificate.get());
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate.get());
    EXPECT_EQ(unixSecondsOf(notBefore), c.notBefore) << c.unixNow;
    EXPECT_EQ(unixSecondsOf(notAfter), c.notAfter) << c.unixNow;
    EXPECT_EQ(ASN1_STRING_type(notBefore), c.notBeforeType) << c.unixNow;
    EXPECT_EQ(ASN1_STRING_type(notAfter), c.notAfterType) << c.unixNow;
  }
}

TEST(DeviceIdentity, EachGenerationHasItsOwnKeySerialAndIdWithACompactKey) {
  const Date now = unixDate(1'800'000'000);
  std::set<std::string> ids, serials, keys;
  bool sawPaddedSerial = false;
  for (int i = 0; i < 48; ++i) {
    const auto identity = DeviceIdentity::generate(now);
    const auto certificate = parse(identity.certificateDER);
    ASSERT_TRUE(certificate);
    // DER INTEGER of 20 random bytes read as unsigned: 1 to 21 content bytes, minimal, positive.
    const Bytes serial = derOf(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
    ASSERT_EQ(serial[0], 0x02);
    const std::size_t length = serial[1];
    ASSERT_EQ(serial.size(), length + 2);
    EXPECT_GE(length, 1u);
    EXPECT_LE(length, 21u);
    EXPECT_EQ(serial[2] & 0x80, 0) << "negative serial";
    if (serial[2] == 0x00) {
      ASSERT_GE(length, 2u);
      EXPECT_GE(serial[3], 0x80) << "superfluous leading zero";
      sawPaddedSerial = true;
    } else {
      EXPECT_LE(length, 20u) << "21 content bytes only with a 0x00 in front";
    }
    EXPECT_TRUE(hasCompactPublicKey(identity.privateKey.get()));
    ids.insert(identity.id);
    serials.insert(hex(serial));
    keys.insert(hex(P256Key::raw(*identity.privateKey)));
  }
  EXPECT_EQ(ids.size(), 48u);
  EXPECT_EQ(serials.size(), 48u);
  EXPECT_EQ(keys.size(), 48u);
  // Half the draws start with a byte of 0x80 or more; missing all 48 has odds of 2^-48.
  EXPECT_TRUE(sawPaddedSerial);
}

TEST(DeviceIdentity, PrivateKeyPEMIsPKCS8OfTheSameKey) {
  const auto identity = DeviceIdentity::generate(Date::now());
  const std::string pem = identity.privateKeyPEM();
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  BIOPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const auto key = sharedKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(key);
  EXPECT_EQ(P256Key::raw(*key), P256Key::raw(*identity.privateKey));
}

// --- Storage ---

const std::string keyItem(DeviceIdentity::privateKeyItem);
const std::string certificateItem(DeviceIdentity::certificateItem);

void store(SecretStore& store, const DeviceIdentity& identity) {
  store.write(keyItem, P256Key::raw(*identity.privateKey));
  store.write(certificateItem, identity.certificateDER);
}

TEST(DeviceIdentity, LoadOrCreateStoresOneIdentityAndKeepsReturningIt) {
  MemorySecretStore secrets;
  EXPECT_FALSE(DeviceIdentity::load(secrets));
  const auto created = DeviceIdentity::loadOrCreate(secrets);
  EXPECT_EQ(secrets.read(keyItem)->size(), 32u);
  EXPECT_EQ(secrets.read(certificateItem), created.certificateDER);

  const auto loaded = DeviceIdentity::load(secrets);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->id, created.id);
  EXPECT_EQ(loaded->privateKeyPEM(), created.privateKeyPEM());
  EXPECT_EQ(DeviceIdentity::loadOrCreate(secrets).id, created.id);
}

TEST(DeviceIdentity, UnusableStoredItemsCountAsNoIdentityAndAreReplaced) {
  const auto mine = DeviceIdentity::generate(Date::now());
  const auto other = DeviceIdentity::generate(Date::now());
  const Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  Bytes withTrailingByte = mine.certificateDER;
  withTrailingByte.push_back(0);

  struct Case {
    const char* name;
    std::optional<Bytes> key, certificate;
  };
  const Case cases[] = {
      {"key only", P256Key::raw(*mine.privateKey), std::nullopt},
      {"certificate only", std::nullopt, mine.certificateDER},
      {"key of 31 bytes", Bytes(31, 7), mine.certificateDER},
      {"key of 33 bytes", Bytes(33, 7), mine.certificateDER},
      {"key zero", Bytes(32, 0), mine.certificateDER},
      {"key equal to the group order", order, mine.certificateDER},
      {"certificate of another key", P256Key::raw(*mine.privateKey), other.certificateDER},
      {"certificate not DER", P256Key::raw(*mine.privateKey), bytesOf("not a certificate")},
      {"certificate with a trailing byte", P256Key::raw(*mine.privateKey), withTrailingByte},
  };
  for (const auto& c : cases) {
    MemorySecretStore secrets;
    if (c.key) secrets.write(keyItem, *c.key);
    if (c.certificate) secrets.write(certificateItem, *c.certificate);
    EXPECT_FALSE(DeviceIdentity::load(secrets)) << c.name;

    const auto created = DeviceIdentity::loadOrCreate(secrets);
    EXPECT_NE(created.id, mine.id) << c.name;
    EXPECT_NE(created.id, other.id) << c.name;
    EXPECT_EQ(secrets.read(certificateItem), created.certificateDER) << c.name;
    EXPECT_EQ(secrets.read(keyItem), P256Key::raw(*created.privateKey)) << c.name;
  }
}

TEST(DeviceIdentity, AStoreThatCannotBeReadIsNeverOverwritten) {
  const auto mine = DeviceIdentity::generate(Date::now());
  for (const auto& failing : {keyItem, certificateItem}) {
    testing::ScriptedSecretStore secrets;
    store(secrets, mine);
    secrets.failingLookups = {failing};
    secrets.failureStatus = 36;
    EXPECT_FALSE(DeviceIdentity::load(secrets)) << failing;
    try {
      DeviceIdentity::loadOrCreate(secrets);
      ADD_FAILURE() << "created an identity beside an unreadable " << failing;
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), 36);
    }
    secrets.failingLookups.clear();
    ASSERT_TRUE(DeviceIdentity::load(secrets)) << failing;
    // The key and the certificate come in one request: each costs a time-out when the
    // keyring hangs.
    secrets.lookupRequests = 0;
    EXPECT_EQ(DeviceIdentity::loadOrCreate(secrets).id, mine.id) << failing;
    EXPECT_EQ(secrets.lookupRequests, 1) << failing;
  }
}

TEST(DeviceIdentity, AFailedWriteLeavesNoHalfIdentity) {
  const auto old = DeviceIdentity::generate(Date::now());
  for (const auto& failing : {keyItem, certificateItem}) {
    testing::ScriptedSecretStore secrets;
    // An unusable pair that loadOrCreate sets out to replace.
    secrets.write(keyItem, P256Key::raw(*old.privateKey));
    secrets.write(certificateItem, bytesOf("broken"));
    secrets.failingWrites = {failing};
    EXPECT_THROW(DeviceIdentity::loadOrCreate(secrets), KeychainError) << failing;
    EXPECT_EQ(secrets.lookup(keyItem).outcome, SecretLookup::Outcome::notFound) << failing;
    EXPECT_EQ(secrets.lookup(certificateItem).outcome, SecretLookup::Outcome::notFound) << failing;

    secrets.failingWrites.clear();
    const auto created = DeviceIdentity::loadOrCreate(secrets);
    EXPECT_EQ(DeviceIdentity::load(secrets)->id, created.id) << failing;
  }
}

// The user's own store, with no keyring on reach: the file store in the test's home.
class DeviceIdentityOnDisk : public testing::IsolatedHome {
 protected:
  testing::NoSessionBus noBus_;
};

TEST_F(DeviceIdentityOnDisk, SurvivesAReloadThroughTheFileStore) {
  std::string id;
  {
    KeychainStore store;
    ASSERT_FALSE(store.usesSecretService());
    id = DeviceIdentity::loadOrCreate(store).id;
  }
  KeychainStore reopened;
  const auto loaded = DeviceIdentity::load(reopened);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->id, id);
  EXPECT_EQ(DeviceIdentity::loadOrCreate(reopened).id, id);
}

TEST_F(DeviceIdentityOnDisk, ProcessesRacingToCreateItEndWithOne) {
  for (int round = 0; round < 4; ++round) {
    std::filesystem::remove_all(KeychainStore::fileStoreRoot());
    // Every racer waits for the start file, so that all of them find no identity at once.
    const auto start = root() / ("start-" + std::to_string(round));
    std::vector<std::unique_ptr<testing::Subprocess>> racers;
    for (int i = 0; i < 4; ++i)
      racers.push_back(std::make_unique<testing::Subprocess>(
          std::vector<std::string>{VELTO_SECRET_HELPER, "load-or-create", start.string()}));
    std::ofstream(start) << "go";
    std::set<std::string> ids;
    for (const auto& racer : racers) {
      ids.insert(racer->finish());
      EXPECT_EQ(racer->exitCode(), 0);
    }
    ASSERT_EQ(ids.size(), 1u) << "round " << round;
    KeychainStore store;
    const auto stored = DeviceIdentity::load(store);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id + "\n", *ids.begin());
  }
}

}  // namespace
}  // namespace velto
