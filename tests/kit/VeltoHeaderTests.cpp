/*
 * Checks percent-encoding of names in both directions: the same table is encoded and decoded back,
 * then malformed input is tried each way.
 */
#include "kit/VeltoHeader.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(VeltoHeader, EncodeNameEscapesAllButUnreservedCharacters) {
  struct Case {
    std::string name, encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"Anna's Mac", "Anna%27s%20Mac"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"J\xC3\xB6rg", "J%C3%B6rg"},
      {"100%", "100%25"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VeltoHeader::encodeName(c.name), c.encoded) << c.name;
    EXPECT_EQ(VeltoHeader::decodeName(c.encoded), c.name) << c.encoded;
  }
}

TEST(VeltoHeader, EncodeNameOfInvalidUTF8IsEmpty) { EXPECT_EQ(VeltoHeader::encodeName("bad\xFF"), ""); }

TEST(VeltoHeader, DecodeNameKeepsMalformedValuesAsReceived) {
  // A value is decoded whole or not at all. "%FF" and "%C3" are well-formed escapes, but their
  // bytes are not valid UTF-8, so the text stays as it came.
  for (const char* value : {"abc%", "abc%4", "%zz", "%4G", "%FF", "%C3", "plain name"})
    EXPECT_EQ(VeltoHeader::decodeName(value), value) << value;
  EXPECT_EQ(VeltoHeader::decodeName("a%2fb"), "a/b");
  EXPECT_EQ(VeltoHeader::decodeName("a+b"), "a+b");
}

}  // namespace
}  // namespace velto
