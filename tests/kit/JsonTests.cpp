#include "kit/Json.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velto {
namespace {

// What nlohmann's own reader makes of a text, for comparison; none where it fails.
std::optional<Json> referenceParse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Long strings are read out of the text by a reader of our own: every text reads as
// nlohmann's reader reads it, and fails where it fails.
TEST(JsonLongStrings, ReadAsTheLibraryReadsThem) {
  const std::string plain(5'000, 'A');
  const std::string quoted = "\"" + plain + "\"";
  const std::vector<std::string> texts = {
      R"({"data":)" + quoted + R"(,"n":5})",
      R"({"a":[)" + quoted + "," + quoted + R"(],"b":{"c":)" + quoted + "}}",
      "{" + quoted + R"(:1,"short":"x"})",  // a long key
      R"({"d":")" + plain + R"(\/\"\\\b\f\n\r\t\/"})",
      R"({"d":")" + plain + R"(\u00e9\ud83d\ude00"})",  // \u escapes: read by the library
      R"({"d":")" + plain + "\xC3\xA9" + R"("})",       // not ASCII: read by the library
      R"({"d":)" + quoted + R"(,"e":"\u0000x"})",       // a string like a stand-in
      R"({"d":)" + quoted + R"(,"e":"\u00000"})",
      R"({"d":"\u0000)" + plain + R"("})",
      "[" + quoted + "]",
      quoted,
      R"({"d":")" + plain + R"(\x"})",                  // a bad escape
      R"({"d":")" + plain + "\t" + R"("})",             // a control character
      R"({"d":")" + plain + R"(\"})",                   // unterminated
      R"({"d":")" + plain,
      R"({"d":)" + quoted + R"(,})",                    // bad around a long string
      R"({"d" )" + quoted + "}",
      "x" + quoted,
  };
  for (const auto& text : texts) {
    const auto read = json::parse(text);
    const auto reference = referenceParse(text);
    ASSERT_EQ(read.has_value(), reference.has_value()) << text.substr(0, 40) << "…" << text.substr(text.size() - 30);
    if (read) {
      EXPECT_EQ(*read, *reference) << text.substr(text.size() - 30);
    }
  }
}

// A long string costs what it holds, once: its buffer is sized to it, not doubled as it grew.
TEST(JsonLongStrings, HoldNoMoreThanTheirSize) {
  const std::string data(266'668, 'Q');
  const auto read = json::parse(R"({"reps":[{"data":")" + data + R"("}]})");
  ASSERT_TRUE(read);
  const auto& held = (*read)["reps"][0]["data"].get_ref<const std::string&>();
  EXPECT_EQ(held, data);
  EXPECT_EQ(held.capacity(), data.size());

  std::string streamed;
  const json::ArrayStream stream{"reps", [] {},
                                 [&](Json element) { streamed = std::move(element["data"].get_ref<std::string&>()); }};
  ASSERT_TRUE(json::parse(R"({"reps":[{"data":")" + data + R"("}]})", stream));
  EXPECT_EQ(streamed, data);
  EXPECT_EQ(streamed.capacity(), data.size());
}

}  // namespace
}  // namespace velto
