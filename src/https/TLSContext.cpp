#include "https/TLSContext.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio/ssl/error.hpp>
#include <cstring>
#include <string_view>
#include <system_error>

namespace velto {
namespace {

constexpr std::string_view httpOneOne = "http/1.1";

[[noreturn]] void throwTLSError(const char* what) {
  const auto code = static_cast<int>(::ERR_get_error());
  ::ERR_clear_error();
  if (code == 0) throw std::system_error(std::make_error_code(std::errc::invalid_argument), what);
  throw std::system_error(code, asio::error::get_ssl_category(), what);
}

// Picks "http/1.1" when the client offers it; a client that offers only other protocols goes
// on without ALPN.
int selectALPN(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void*) {
  for (unsigned int i = 0; i < inLength;) {
    const unsigned int length = in[i];
    if (i + 1 + length > inLength) break;
    if (length == httpOneOne.size() && std::memcmp(in + i + 1, httpOneOne.data(), length) == 0) {
      *out = in + i + 1;
      *outLength = static_cast<unsigned char>(length);
      return SSL_TLSEXT_ERR_OK;
    }
    i += 1 + length;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::shared_ptr<asio::ssl::context> makeServerTLSContext(const Bytes& certificateDER, EVP_PKEY* privateKey) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* handle = context->native_handle();
  if (SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION) != 1) throwTLSError("TLS minimum version");
  // Peers are recognised by what their requests carry, never by a certificate of theirs.
  SSL_CTX_set_verify(handle, SSL_VERIFY_NONE, nullptr);
  // A client may not renegotiate: nothing on this server needs it.
  SSL_CTX_set_options(handle, SSL_OP_NO_RENEGOTIATION);
  // Every request makes a connection and a TLS session of its own, so sessions are never
  // resumed: no tickets to encrypt and send after each handshake, no cache to fill.
  SSL_CTX_set_options(handle, SSL_OP_NO_TICKET);
  SSL_CTX_set_num_tickets(handle, 0);
  SSL_CTX_set_session_cache_mode(handle, SSL_SESS_CACHE_OFF);
  if (certificateDER.empty() ||
      SSL_CTX_use_certificate_ASN1(handle, static_cast<int>(certificateDER.size()), certificateDER.data()) != 1)
    throwTLSError("device certificate");
  if (!privateKey || SSL_CTX_use_PrivateKey(handle, privateKey) != 1) throwTLSError("device key");
  if (SSL_CTX_check_private_key(handle) != 1) throwTLSError("device key does not match the certificate");
  SSL_CTX_set_alpn_select_cb(handle, selectALPN, nullptr);
  return context;
}

}  // namespace velto
