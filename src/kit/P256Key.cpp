/*
 * Generates, imports, exports and recognizes P-256 keys with OpenSSL. Private keys pass through
 * their scalar d: generation and import both end in keyFromScalar, which recomputes the public
 * point from d so that the two halves belong together. Unsuitable input to the import and
 * certificate functions yields null, while failed curve arithmetic throws.
 */
#include "kit/P256Key.hpp"

#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <array>
#include <stdexcept>

#include "kit/OpenSSLPtr.hpp"

namespace velto {
namespace {

// The size in bytes of a private scalar and also of each point coordinate.
constexpr std::size_t kScalarSize = 32;

// The curve's parameters with scratch space for big-number arithmetic. OpenSSL forbids concurrent
// use of one BN_CTX, so each operation makes its own Curve.
struct Curve {
  ECGroupPtr group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
  BNCtxPtr context{BN_CTX_new()};
};

// The public point d*G in uncompressed form (0x04, X, Y).
Bytes publicPoint(const Curve& curve, const BIGNUM& scalar, BIGNUM* y = nullptr) {
  ECPointPtr point(EC_POINT_new(curve.group.get()));
  // The scalar is passed in the generator's position; the two nulls leave out the optional second
  // term.
  if (!point || !EC_POINT_mul(curve.group.get(), point.get(), &scalar, nullptr, nullptr, curve.context.get()))
    throw std::runtime_error("P-256 point multiplication failed");
  // Hands out y from the point already computed, which spares the caller a second multiplication.
  if (y && !EC_POINT_get_affine_coordinates(curve.group.get(), point.get(), nullptr, y, curve.context.get()))
    throw std::runtime_error("P-256 point has no affine coordinates");
  // One prefix byte and two coordinates make 65 bytes; the encoder returns 0 on failure, which the
  // size comparison catches.
  Bytes octets(1 + 2 * kScalarSize);
  if (EC_POINT_point2oct(curve.group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, octets.data(), octets.size(),
                         curve.context.get()) != octets.size())
    throw std::runtime_error("P-256 point encoding failed");
  return octets;
}

std::shared_ptr<EVP_PKEY> keyFromScalar(const Curve& curve, const BIGNUM& scalar) {
  const Bytes point = publicPoint(curve, scalar);
  ParamBuildPtr builder(OSSL_PARAM_BLD_new());
  // The builder keeps pointers to the scalar and the point bytes rather than copies, so both must
  // stay alive until OSSL_PARAM_BLD_to_param has run.
  if (!builder ||
      !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    return nullptr;
  ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  EVPKeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) <= 0)
    return nullptr;
  return sharedKey(key);
}

BIGNUMPtr privateScalar(const EVP_PKEY& key) {
  // Must start as null: OpenSSL then allocates the number, and the returned pointer owns it and
  // wipes it when freeing it.
  BIGNUM* scalar = nullptr;
  if (!EVP_PKEY_get_bn_param(&key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar))
    throw std::runtime_error("key has no private scalar");
  return BIGNUMPtr(scalar);
}

}  // namespace

std::shared_ptr<EVP_PKEY> P256Key::generateCompact() {
  const auto generated = sharedKey(EVP_EC_gen(SN_X9_62_prime256v1));
  if (!generated) throw std::runtime_error("P-256 key generation failed");
  const Curve curve;
  BIGNUMPtr scalar = privateScalar(*generated);
  BIGNUMPtr y(BN_new()), p(BN_new()), mirrored(BN_new());
  if (!y || !p || !mirrored) throw std::runtime_error("out of memory");
  publicPoint(curve, *scalar, y.get());
  // With toy numbers p = 23 and y = 15, mirrored is 8, so d becomes n - d; with y = 8 it stays.
  // Since p is odd, y and p - y never tie.
  if (!EC_GROUP_get_curve(curve.group.get(), p.get(), nullptr, nullptr, curve.context.get()) ||
      !BN_sub(mirrored.get(), p.get(), y.get()))
    throw std::runtime_error("P-256 curve arithmetic failed");
  // The negated key -d has the point (x, p - y): of the two keys that share x, keep the
  // one whose y is the smaller.
  if (BN_cmp(y.get(), mirrored.get()) > 0 &&
      !BN_sub(scalar.get(), EC_GROUP_get0_order(curve.group.get()), scalar.get()))
    throw std::runtime_error("P-256 curve arithmetic failed");
  // The generated key may still hold the scalar that was just replaced, so a new key is built from
  // the chosen one.
  auto key = keyFromScalar(curve, *scalar);
  if (!key) throw std::runtime_error("P-256 key construction failed");
  return key;
}

std::shared_ptr<EVP_PKEY> P256Key::fromRaw(const Bytes& raw) {
  // Leading zeros must be present: the scalar 1 is 31 zero bytes followed by 01.
  if (raw.size() != kScalarSize) return nullptr;
  const Curve curve;
  BIGNUMPtr scalar(BN_bin2bn(raw.data(), static_cast<int>(raw.size()), nullptr));
  // Zero would give the point at infinity, and a value of n or more would name the same key as its
  // remainder modulo n.
  if (!curve.group || !scalar || BN_is_zero(scalar.get()) ||
      BN_cmp(scalar.get(), EC_GROUP_get0_order(curve.group.get())) >= 0)
    return nullptr;
  return keyFromScalar(curve, *scalar);
}

Bytes P256Key::raw(const EVP_PKEY& key) {
  const BIGNUMPtr scalar = privateScalar(key);
  Bytes out(kScalarSize);
  // Pads with zeros on the left, so a small scalar still fills the 32 bytes that fromRaw()
  // requires.
  if (BN_bn2binpad(scalar.get(), out.data(), static_cast<int>(out.size())) != static_cast<int>(kScalarSize))
    throw std::runtime_error("private scalar does not fit 32 bytes");
  return out;
}

bool P256Key::isP256(const EVP_PKEY* key) {
  if (!key || !EVP_PKEY_is_a(key, "EC")) return false;
  std::array<char, 64> name{};
  std::size_t length = 0;
  if (!EVP_PKEY_get_group_name(key, name.data(), name.size(), &length)) return false;
  // The group name can be in either style, "prime256v1" or "P-256", and each lookup knows only one
  // of them.
  return OBJ_sn2nid(name.data()) == NID_X9_62_prime256v1 || EC_curve_nist2nid(name.data()) == NID_X9_62_prime256v1;
}

std::shared_ptr<EVP_PKEY> P256Key::ofCertificate(const Bytes& certificateDER) {
  // d2i_X509 moves this cursor past what it parsed, which is how leftover bytes are noticed below.
  const unsigned char* cursor = certificateDER.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDER.size())));
  // Trailing bytes would make the id name more than the certificate: not one certificate.
  if (!certificate || cursor != certificateDER.data() + certificateDER.size()) return nullptr;
  // X509_get_pubkey returns a reference of its own, so the key outlives the certificate. A null
  // key is turned away by isP256().
  auto key = sharedKey(X509_get_pubkey(certificate.get()));
  return isP256(key.get()) ? key : nullptr;
}

}  // namespace velto
