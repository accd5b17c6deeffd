#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

namespace velto {

// Owning pointers for OpenSSL objects, each released with its library's own free function.
template <auto Free>
struct OpenSSLFree {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};

template <class T, auto Free>
using OpenSSLPtr = std::unique_ptr<T, OpenSSLFree<Free>>;

using BIOPtr = OpenSSLPtr<BIO, BIO_free_all>;
using BIGNUMPtr = OpenSSLPtr<BIGNUM, BN_clear_free>;
using BNCtxPtr = OpenSSLPtr<BN_CTX, BN_CTX_free>;
using ECGroupPtr = OpenSSLPtr<EC_GROUP, EC_GROUP_free>;
using ECPointPtr = OpenSSLPtr<EC_POINT, EC_POINT_free>;
using EVPKeyCtxPtr = OpenSSLPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EVPMDCtxPtr = OpenSSLPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using ParamBuildPtr = OpenSSLPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamsPtr = OpenSSLPtr<OSSL_PARAM, OSSL_PARAM_free>;
using X509Ptr = OpenSSLPtr<X509, X509_free>;
using X509NamePtr = OpenSSLPtr<X509_NAME, X509_NAME_free>;
using ASN1TimePtr = OpenSSLPtr<ASN1_TIME, ASN1_TIME_free>;
using ASN1IntegerPtr = OpenSSLPtr<ASN1_INTEGER, ASN1_INTEGER_free>;

// Keys travel between units as shared values; this takes ownership of one reference.
inline std::shared_ptr<EVP_PKEY> sharedKey(EVP_PKEY* key) {
  if (!key) return nullptr;
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

}  // namespace velto
