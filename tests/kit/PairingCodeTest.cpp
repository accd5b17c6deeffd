/*
 * Checks that both devices reach the same short code from two ids and two nonces. Fixed vectors
 * show that the ids may be swapped or change case while the nonces may not trade places. Random
 * inputs are then run through a separate Python computation and the two outputs compared as one
 * text.
 */
#include "kit/PairingCode.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "PairingVectors.hpp"
#include "Subprocess.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

using namespace testing::pairingVectors;
using testing::uppercased;

TEST(PairingCode, FixedVectorIsTheSameFromEitherSide) {
  EXPECT_EQ(PairingCode::compute(senderID, receiverID, senderNonce, receiverNonce), code);
  EXPECT_EQ(PairingCode::compute(receiverID, senderID, senderNonce, receiverNonce), code);
  EXPECT_EQ(PairingCode::compute(uppercased(senderID), receiverID, senderNonce, receiverNonce), code);
  EXPECT_EQ(PairingCode::compute(senderID, uppercased(receiverID), senderNonce, receiverNonce), code);
  // The nonces keep their roles.
  EXPECT_EQ(PairingCode::compute(senderID, receiverID, receiverNonce, senderNonce), "4297");
  // The leading zeros belong to the code, so it is compared as text.
  EXPECT_EQ(PairingCode::compute(senderID, receiverID, "pad-718", receiverNonce), "0005");
}

// The code as Python's hashlib computes it from the same inputs, for many random ones.
TEST(PairingCode, AgreesWithAnIndependentImplementation) {
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << python << " is not installed";
  // The first four digest bytes form a big-endian number, cut to four digits: 10005 would print as
  // 0005.
  const std::string script = R"(
import hashlib, sys
for line in sys.stdin:
    s, r, sn, rn = line.rstrip("\n").split("\t")
    a, b = sorted([s.lower(), r.lower()])
    text = "\n".join(["VELTO-CODE-2", a, b, sn, rn])
    digest = hashlib.sha256(text.encode()).digest()
    print("%04d" % (int.from_bytes(digest[:4], "big") % 10000))
)";
  std::ostringstream input;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string s = VeltoCrypto::sha256Hex(VeltoCrypto::randomToken());
    // Every third receiver id is uppercase, so both sides must lowercase before sorting.
    const std::string r = i % 3 == 0 ? uppercased(VeltoCrypto::sha256Hex(s)) : VeltoCrypto::sha256Hex(s);
    const std::string sn = VeltoCrypto::randomToken(), rn = VeltoCrypto::randomToken();
    // Tabs part the fields and a line feed ends the record, so no value may contain either.
    input << s << '\t' << r << '\t' << sn << '\t' << rn << '\n';
    expected += PairingCode::compute(s, r, sn, rn) + "\n";
  }
  testing::Subprocess run({python, "-c", script}, input.str());
  EXPECT_EQ(run.finish(), expected);
  EXPECT_EQ(run.exitCode(), 0);
}

}  // namespace
}  // namespace velto
