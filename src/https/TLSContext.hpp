#pragma once

#include <memory>

#include <openssl/types.h>

#include <asio/ssl/context.hpp>

#include "platform/Bytes.hpp"

namespace velto {

// The receiver's TLS server context: the device certificate (DER) and its P-256 key, TLS 1.2 at
// least, ALPN "http/1.1", and no client certificate asked for. Throws std::system_error when
// the certificate or the key is refused.
std::shared_ptr<asio::ssl::context> makeServerTLSContext(const Bytes& certificateDER, EVP_PKEY* privateKey);

}  // namespace velto
