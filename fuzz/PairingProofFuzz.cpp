// The proof a device that is not paired sends to pair: a certificate whose hash must be its
// id, and a signature over the pairing transcript by that certificate's key. Whatever the
// bytes of either:
// - parsing the certificate never crashes, gives a key only for a certificate that hashes to
//   the id (in either letter case), and never for another id;
// - checking a signature never crashes, and a signature that checks out over a transcript does
//   not check out over the transcript with one byte changed;
// - a commitment is always 64 lowercase hexadecimal digits.
//
// Input: two bytes of certificate length, the certificate (DER), then the signature up to the
// first line feed, then the transcript.

#include <string>

#include "FuzzCheck.hpp"
#include "FuzzInput.hpp"
#include "kit/PairingProof.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"

namespace {

using velto::fuzz::require;

velto::Bytes bytesOf(std::string_view text) { return velto::Bytes(text.begin(), text.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velto::fuzz::FuzzInput input(data, size);
  const auto certificate = bytesOf(input.piece());
  const auto rest = input.rest();
  const auto newline = rest.find('\n');
  const auto signature = rest.substr(0, newline);
  auto transcript = bytesOf(newline == rest.npos ? std::string_view() : rest.substr(newline + 1));

  const auto id = velto::VeltoCrypto::sha256Hex(certificate);
  const auto key = velto::PairingProof::publicKey(certificate, id);
  const auto upperKey = velto::PairingProof::publicKey(certificate, velto::Ascii::uppercase(id));
  require(bool(key) == bool(upperKey), "the id is compared in either letter case");
  require(!velto::PairingProof::publicKey(certificate, std::string(64, id[0] == '0' ? '1' : '0')),
          "a certificate gives no key for another id");

  if (key) {
    if (velto::PairingProof::verify(signature, transcript, key) && !transcript.empty()) {
      transcript[transcript.size() / 2] ^= 0x01;
      require(!velto::PairingProof::verify(signature, transcript, key), "a signature holds for its transcript only");
    }
  } else {
    (void)velto::PairingProof::verify(signature, transcript, nullptr);
  }

  const auto commitment = velto::PairingProof::commitment(signature);
  require(velto::VeltoCrypto::isDeviceID(commitment), "a commitment is 64 lowercase hexadecimal digits");
  return 0;
}
