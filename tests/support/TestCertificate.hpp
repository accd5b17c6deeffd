/*
 * Makes a P-256 key, signs a certificate for that key with the key itself, and keeps the DER
 * encoding beside its SHA-256, so that a TLS peer can be matched by certificate hash without a
 * certificate authority.
 */
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "kit/VeltoCrypto.hpp"
#include "platform/Bytes.hpp"

namespace velto::testing {

// A throwaway self-signed P-256 certificate with its key, for TLS listeners in tests.
struct TestCertificate {
  std::shared_ptr<EVP_PKEY> key;
  Bytes der;
  std::string id;  // lowercase hex SHA-256 of the DER

  static TestCertificate make() {
    TestCertificate out;
    out.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!out.key || !certificate) throw std::runtime_error("cannot make a test certificate");
    // The field counts from zero: 2 stands for X.509 v3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 365);
    X509_set_pubkey(certificate.get(), out.key.get());
    // The name belongs to the certificate and must not be freed here. Using it as issuer too makes
    // the certificate self-signed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velto test"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    if (X509_sign(certificate.get(), out.key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
    // Given a null pointer, i2d_X509 allocates the buffer, so it is copied and then released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    out.der.assign(der, der + length);
    OPENSSL_free(der);
    out.id = VeltoCrypto::sha256Hex(out.der);
    return out;
  }
};

}  // namespace velto::testing
