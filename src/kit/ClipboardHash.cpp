#include "kit/ClipboardHash.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

// Feeds length-prefixed fields straight into the digest, so that no item, however large its
// inline images, is ever copied into one stream.
class FieldDigest {
 public:
  FieldDigest() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 digest unavailable");
  }

  void field(std::string_view bytes) {
    lengthOf(bytes.size());
    update(bytes.data(), bytes.size());
  }
  // An absent text counts as the empty one.
  void field(const std::optional<std::string>& text) { field(text ? std::string_view(*text) : std::string_view()); }
  void field(const Bytes& bytes) { field(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); }
  void field(const char* text) { field(std::string_view(text)); }
  // Inline content decoded a piece at a time, so that a large image is never held twice.
  void inlineField(const ClipRep& rep) {
    const auto size = rep.inlineSize();
    if (!size) return field(std::string_view());
    lengthOf(*size);
    rep.forEachInlinePiece([this](std::span<const std::uint8_t> piece) { update(piece.data(), piece.size()); });
  }
  void field(const std::string& text) { field(std::string_view(text)); }

  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) throw std::runtime_error("SHA-256 digest failed");
    return VeltoCrypto::lowercaseHex(std::span<const unsigned char>(digest.data(), length));
  }

 private:
  void lengthOf(std::size_t size) {
    std::array<unsigned char, 8> length{};
    auto count = static_cast<std::uint64_t>(size);
    for (auto it = length.rbegin(); it != length.rend(); ++it, count >>= 8) *it = static_cast<unsigned char>(count);
    update(length.data(), length.size());
  }
  void update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::runtime_error("SHA-256 digest failed");
  }

  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace

std::string ClipboardHash::compute(std::span<const ClipRep> reps) {
  FieldDigest digest;
  for (const auto& rep : reps) {
    digest.field(rawValue(rep.type));
    switch (rep.type) {
      case ClipRep::Kind::text:
      case ClipRep::Kind::html: digest.field(rep.text); break;
      case ClipRep::Kind::url: digest.field(rep.url); break;
      case ClipRep::Kind::image:
        digest.field(rep.mime);
        if (rep.isLazy()) {
          digest.field(std::to_string(rep.size.value_or(0)));
          digest.field("lazy");
        } else {
          // Content that does not decode counts as empty; such a representation is invalid anyway.
          digest.inlineField(rep);
        }
        break;
      case ClipRep::Kind::file:
        digest.field(rep.name);
        digest.field(std::to_string(rep.size.value_or(0)));
        digest.field(rep.mime);
        break;
    }
  }
  return digest.hex();
}

}  // namespace velto
