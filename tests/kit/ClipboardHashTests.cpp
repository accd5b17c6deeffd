/*
 * Checks the digest of a clipboard's representations against streams put together by hand.
 * streamHash writes the fields with their length prefixes into one string and hashes it whole, and
 * the parameterized suite compares that with ClipboardHash::compute for each kind of
 * representation and its odd forms. One worked example is tied to a literal digest, which anchors
 * both sides. The remaining tests cover order of content, a large image and the empty list.
 */
#include "kit/ClipboardHash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

// The expected stream written out by hand, field by field, and hashed in one piece: an
// account of the format that shares nothing with the streamed digest under test.
std::string streamHash(const std::vector<std::string>& fields) {
  // Each field is an 8-byte length, most significant byte first, followed by its bytes. "text"
  // becomes seven zero bytes, 0x04 and the four letters, and an empty field still adds eight zero
  // bytes.
  std::string stream;
  for (const auto& field : fields) {
    const auto length = static_cast<std::uint64_t>(field.size());
    for (int shift = 56; shift >= 0; shift -= 8) stream.push_back(static_cast<char>((length >> shift) & 0xFF));
    stream += field;
  }
  return VeltoCrypto::sha256Hex(stream);
}

TEST(ClipboardHash, MatchesTheWorkedExample) {
  // The length is given because the literal holds zero bytes that would otherwise end it: 8 + 4 +
  // 8 + 3 = 23. The literal is split before "abc" because a hex escape takes in all hex digits
  // that follow, so \x03abc would be read as one escape.
  const std::string stream("\0\0\0\0\0\0\0\x04text\0\0\0\0\0\0\0\x03"
                           "abc",
                           23);
  // A fixed digest catches a change of format that compute and streamHash might share. Changing it
  // means that hashes already computed elsewhere no longer match.
  const std::string expected = "184fdf9a5868579c592b0010595edcf9599db8aaca053a5db5096cdf48493423";
  EXPECT_EQ(VeltoCrypto::sha256Hex(stream), expected);
  EXPECT_EQ(streamHash({"text", "abc"}), expected);
  EXPECT_EQ(ClipboardHash::compute(std::vector{ClipRep::makeText("abc")}), expected);
}

struct HashVector {
  const char* name;
  std::vector<ClipRep> reps;
  std::vector<std::string> fields;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of a dump of the
// struct.
void PrintTo(const HashVector& vector, std::ostream* os) { *os << vector.name; }

// Holds a zero byte and bytes that are not UTF-8, so the explicit length 11 is needed to keep the
// part after the zero.
const std::string pngBytes("\x89PNG\r\n\x1a\n\0\x01\xff", 11);

class ClipboardHashVectors : public ::testing::TestWithParam<HashVector> {};

TEST_P(ClipboardHashVectors, HashesTheHandWrittenStream) {
  const auto& vector = GetParam();
  EXPECT_EQ(ClipboardHash::compute(vector.reps), streamHash(vector.fields));
}

// An image contributes its decoded bytes, not its base64 text, and data that is missing or can't
// be decoded counts as an empty field. Lazy images and files contribute their size in decimal,
// because their content is not at hand. An absent mime becomes "", and an absent size of a lazy
// image "0". The last argument turns each case name into a test name, so names must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ClipboardHashVectors,
    ::testing::Values(
        HashVector{"emptyText", {ClipRep::makeText("")}, {"text", ""}},
        HashVector{"textWithoutText", {ClipRep{.type = ClipRep::Kind::text}}, {"text", ""}},
        HashVector{"unicodeText", {ClipRep::makeText("h\xC3\xA9llo \xF0\x9F\x91\x8B")}, {"text", "h\xC3\xA9llo \xF0\x9F\x91\x8B"}},
        HashVector{"html", {ClipRep::makeHTML("<b>hi</b>")}, {"html", "<b>hi</b>"}},
        HashVector{"url", {ClipRep::makeURL("https://example.com/a?b=c")}, {"url", "https://example.com/a?b=c"}},
        HashVector{"inlineImage", {ClipRep::makeImage(bytesOf(pngBytes), "image/png")}, {"image", "image/png", pngBytes}},
        // `lazy` false is the inline form.
        HashVector{"inlineImageLazyFalse",
                   {ClipRep{.type = ClipRep::Kind::image,
                            .mime = "image/png",
                            .size = 11,
                            .data = VeltoCrypto::base64(bytesOf(pngBytes)),
                            .lazy = false,
                            .rep = "i0"}},
                   {"image", "image/png", pngBytes}},
        HashVector{"inlineImageUndecodable",
                   {ClipRep{.type = ClipRep::Kind::image, .mime = "image/png", .size = 3, .data = "ab!="}},
                   {"image", "image/png", ""}},
        HashVector{"inlineImageWithoutData",
                   {ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif"}},
                   {"image", "image/gif", ""}},
        HashVector{"lazyImage",
                   {ClipRep::makeLazyImage("image/jpeg", 12'345'678, "i0")},
                   {"image", "image/jpeg", "12345678", "lazy"}},
        HashVector{"lazyImageWithoutMimeOrSize",
                   {ClipRep{.type = ClipRep::Kind::image, .lazy = true, .rep = "i0"}},
                   {"image", "", "0", "lazy"}},
        HashVector{"fileWithMime",
                   {ClipRep::makeFile("report.pdf", 2048, "application/pdf", "f0")},
                   {"file", "report.pdf", "2048", "application/pdf"}},
        HashVector{"fileWithoutMime", {ClipRep::makeFile("notes", 0, std::nullopt, "f1")}, {"file", "notes", "0", ""}},
        HashVector{"fileNegativeSize",
                   {ClipRep{.type = ClipRep::Kind::file, .name = "x", .size = -5}},
                   {"file", "x", "-5", ""}},
        // Fields a kind does not use, rep ids and the lazy flag of files stay out.
        HashVector{"unusedFieldsIgnored",
                   {ClipRep{.type = ClipRep::Kind::text, .text = "abc", .url = "https://x.y", .mime = "text/plain",
                            .name = "n", .size = 3, .data = "YWJj", .lazy = true, .rep = "t0"},
                    ClipRep{.type = ClipRep::Kind::file, .name = "a", .size = 1, .lazy = false, .rep = "f0"}},
                   {"text", "abc", "file", "a", "1", ""}},
        HashVector{"severalInOrder",
                   {ClipRep::makeHTML("<i>a</i>"), ClipRep::makeText("a"), ClipRep::makeURL("http://a.b")},
                   {"html", "<i>a</i>", "text", "a", "url", "http://a.b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardHash, LengthPrefixesKeepFieldBoundaries) {
  const auto split = [](const char* a, const char* b) {
    return ClipboardHash::compute(std::vector{ClipRep::makeText(a), ClipRep::makeText(b)});
  };
  EXPECT_NE(split("a", "bc"), split("ab", "c"));
  // The inline and the lazy form of one image differ by design.
  const Bytes image = bytesOf(pngBytes);
  // Both describe an image/png of 11 bytes; the inline form hashes the content, the lazy one "11"
  // and "lazy". Equal hashes therefore can't be expected for one picture sent in two forms.
  EXPECT_NE(ClipboardHash::compute(std::vector{ClipRep::makeImage(image, "image/png")}),
            ClipboardHash::compute(std::vector{ClipRep::makeLazyImage("image/png", 11, "i0")}));
}

TEST(ClipboardHash, LargeInlineImageHashesItsDecodedContent) {
  // 3,145,735 bytes is one more than a multiple of three, so the base64 text ends in padding after
  // megabytes of full groups.
  std::string content(3 * 1024 * 1024 + 7, '\0');
  // The i / 977 term shifts the pattern as it goes, so it does not simply repeat every 256 bytes
  // and a repeated or misplaced stretch would change the digest.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  const auto rep = ClipRep::makeImage(bytesOf(content), "image/tiff");
  EXPECT_EQ(ClipboardHash::compute(std::vector{rep}), streamHash({"image", "image/tiff", content}));
}

TEST(ClipboardHash, NoRepresentationsHashTheEmptyStream) {
  // No count or header goes before the fields, so an empty list hashes zero bytes.
  EXPECT_EQ(ClipboardHash::compute({}), VeltoCrypto::sha256Hex(std::string_view()));
}

}  // namespace
}  // namespace velto
