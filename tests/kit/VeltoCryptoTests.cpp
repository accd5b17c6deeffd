/*
 * Pins down the digest, comparison, encoding, token and identifier helpers with fixed vectors and
 * round trips. The helpers are called statically, so the tests share no state and need no order.
 * Some checks lean on a second helper: base64url decoding measures how many bytes a random token
 * holds, and a SHA-256 digest serves as a sample device ID. The refused inputs set the lenient
 * base64url decoder apart from the strict standard one.
 */
#include "kit/VeltoCrypto.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velto {
namespace {

TEST(VeltoCrypto, Sha256HexMatchesKnownDigests) {
  EXPECT_EQ(VeltoCrypto::sha256Hex(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(VeltoCrypto::sha256Hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(VeltoCrypto::sha256Hex(bytesOf("abc")), VeltoCrypto::sha256Hex(std::string_view("abc")));
}

TEST(VeltoCrypto, ConstantTimeEqualsComparesBytes) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"token", "token", true},
      {"token", "tokem", false},
      {"token", "token2", false},
      {"Token", "token", false},
      // Precomposed é against e + combining acute: same text to a reader, other bytes.
      {"caf\xC3\xA9", "cafe\xCC\x81", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VeltoCrypto::constantTimeEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(VeltoCrypto, Base64URLRoundTripsWithoutPaddingOrStandardCharacters) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // Lengths 0 to 256 meet each remainder modulo 3, so each shape of the last group is tried. Long
  // inputs also reach bytes 249 and 252 at the start of a group, where the top six bits are 62 and
  // 63, the values written as - and _ here.
  for (std::size_t length = 0; length <= all.size(); length += 1) {
    const Bytes input(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    const auto text = VeltoCrypto::base64URL(input);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(VeltoCrypto::base64URLDecode(text), input);
  }
  EXPECT_EQ(VeltoCrypto::base64URL({}), "");
}

TEST(VeltoCrypto, Base64URLDecodeAcceptsPaddingAndStandardAlphabet) {
  // In six-bit groups these three bytes are 62, 63, 62, 63, so both characters that differ between
  // the alphabets appear twice.
  const Bytes expected{0xFB, 0xFF, 0xBF};
  EXPECT_EQ(VeltoCrypto::base64URLDecode("-_-_"), expected);
  EXPECT_EQ(VeltoCrypto::base64URLDecode("+/+/"), expected);
  EXPECT_EQ(VeltoCrypto::base64URLDecode("YQ"), bytesOf("a"));
  EXPECT_EQ(VeltoCrypto::base64URLDecode("YQ=="), bytesOf("a"));
  EXPECT_EQ(VeltoCrypto::base64URLDecode("YWI"), bytesOf("ab"));
  EXPECT_EQ(VeltoCrypto::base64URLDecode("YWI="), bytesOf("ab"));
  EXPECT_EQ(VeltoCrypto::base64URLDecode(""), Bytes{});
}

TEST(VeltoCrypto, Base64URLDecodeRefusesMalformedText) {
  // One character left after full groups of four carries six bits, too few for a byte, so "Y" and
  // "YWJjZ" fail. Padding is optional but must be last and of the right length.
  for (const char* text : {"Y", "YWJjZ", "YW I", "YW\nI", "YQ=a", "Y===", "YQ===", "YW*j", "=YWI"})
    EXPECT_FALSE(VeltoCrypto::base64URLDecode(text).has_value()) << text;
}

TEST(VeltoCrypto, StandardBase64IsStrict) {
  EXPECT_EQ(VeltoCrypto::base64(bytesOf("hello")), "aGVsbG8=");
  EXPECT_EQ(VeltoCrypto::base64Decode("aGVsbG8="), bytesOf("hello"));
  // Unlike the base64url decoder, this one needs the padding and refuses - in place of +.
  for (const char* text : {"aGVsbG8", "aGVs bG8=", "aGVsbG8=\n", "aGVs-G8=", "aGVsbG8=aGVs"})
    EXPECT_FALSE(VeltoCrypto::base64Decode(text).has_value()) << text;
}

TEST(VeltoCrypto, RandomTokensAre43Base64URLCharactersAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto token = VeltoCrypto::randomToken();
    // 32 bytes are 256 bits: 42 characters hold 252 of them and a 43rd holds the last four.
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(VeltoCrypto::base64URLDecode(token)->size(), 32u);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(VeltoCrypto, DeviceIDsAre64LowercaseHexDigits) {
  const std::string id(64, 'a');
  EXPECT_TRUE(VeltoCrypto::isDeviceID(id));
  EXPECT_TRUE(VeltoCrypto::isDeviceID(VeltoCrypto::sha256Hex(std::string_view("x"))));
  EXPECT_FALSE(VeltoCrypto::isDeviceID(std::string(64, 'A')));
  EXPECT_FALSE(VeltoCrypto::isDeviceID(std::string(63, 'a')));
  EXPECT_FALSE(VeltoCrypto::isDeviceID(std::string(65, 'a')));
  EXPECT_FALSE(VeltoCrypto::isDeviceID(std::string(63, 'a') + "g"));
  EXPECT_FALSE(VeltoCrypto::isDeviceID(""));
}

TEST(VeltoCrypto, RandomUUIDIsLowercaseVersion4) {
  const auto uuid = VeltoCrypto::randomUUID();
  // Stops the test before the fixed positions below are indexed in a shorter string.
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[8], '-');
  EXPECT_EQ(uuid[14], '4');
  // The variant bits 10 lead this digit, which leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
  EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_NE(uuid, VeltoCrypto::randomUUID());
}

}  // namespace
}  // namespace velto
