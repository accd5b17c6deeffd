/*
 * Pins the clipboard item from construction through validity, JSON and the short text shown for
 * it. Most tests start from itemWith, which builds an item whose hash fits its representations,
 * and then change one thing, so that a refusal can be traced to one rule. Validity is tested on
 * two levels, a representation alone and then the item with its ids, hash and count. The JSON
 * tests show that decoding checks shape and types but leaves the item rules to isValid().
 */
#include "kit/ClipboardItem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ClipboardHash.hpp"
#include "kit/Velto.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"

namespace velto {
namespace {

// A well-formed origin: 64 lower-case characters. The item cases below break it by length and by
// case.
const std::string origin(64, 'a');
// Nine bytes, so the base64 form is exactly twelve characters, "R0lGODlhAQID", with no padding.
// The literals and sizes in the image cases depend on this value.
const Bytes imageBytes = bytesOf("GIF89a\x01\x02\x03");

// The constructor derives the hash from the representations passed here. A test that changes them
// afterwards holds an item with a stale hash.
ClipboardItem itemWith(std::vector<ClipRep> reps) {
  return ClipboardItem("0f8e6c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6", origin, 1'700'000'000'123, std::move(reps));
}

// makeImage takes the size from its bytes, so a size that disagrees with the data has to be set
// afterwards.
ClipRep withSize(ClipRep rep, std::int64_t size) {
  rep.size = size;
  return rep;
}

// ---- Makers

TEST(ClipRep, MakersSetOnlyTheirKindsFields) {
  // The right-hand sides leave the other fields unset, so a maker that filled in one more would
  // fail the comparison.
  EXPECT_EQ(ClipRep::makeText("t"), (ClipRep{.type = ClipRep::Kind::text, .text = "t"}));
  EXPECT_EQ(ClipRep::makeHTML("<p>"), (ClipRep{.type = ClipRep::Kind::html, .text = "<p>"}));
  EXPECT_EQ(ClipRep::makeURL("http://a"), (ClipRep{.type = ClipRep::Kind::url, .url = "http://a"}));
  // The size counts the nine decoded bytes, not the twelve characters of base64.
  EXPECT_EQ(ClipRep::makeImage(imageBytes, "image/gif"),
            (ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .size = 9, .data = "R0lGODlhAQID"}));
  EXPECT_EQ(ClipRep::makeLazyImage("image/png", 20'000'000, "i0"),
            (ClipRep{.type = ClipRep::Kind::image, .mime = "image/png", .size = 20'000'000, .lazy = true, .rep = "i0"}));
  // A file comes out lazy without being asked, since its bytes are not part of the representation;
  // it is named by its rep id.
  EXPECT_EQ(ClipRep::makeFile("a.txt", 5, std::nullopt, "f0"),
            (ClipRep{.type = ClipRep::Kind::file, .name = "a.txt", .size = 5, .lazy = true, .rep = "f0"}));
  EXPECT_EQ(ClipRep::makeImage(imageBytes, "image/gif").bytes(), imageBytes);
}

TEST(ClipboardItem, ConstructionComputesTheHashAndLaterEditsDoNot) {
  auto item = itemWith({ClipRep::makeText("abc")});
  EXPECT_EQ(item.hash, "184fdf9a5868579c592b0010595edcf9599db8aaca053a5db5096cdf48493423");
  EXPECT_TRUE(item.isValid());
  // The hash is a stored value, not one derived on reading. Adding a representation leaves it as
  // it was, and isValid() then refuses the item because hash and content no longer agree. Code
  // that edits an item must build a new one to get a fitting hash.
  item.reps.push_back(ClipRep::makeText("more"));
  EXPECT_EQ(item.hash, "184fdf9a5868579c592b0010595edcf9599db8aaca053a5db5096cdf48493423");
  EXPECT_FALSE(item.isValid());
}

// ---- Representation validity

struct RepCase {
  // Becomes the end of the test's name, so it must be alphanumeric and unique within its
  // instantiation.
  const char* name;
  ClipRep rep;
  bool valid;
};
void PrintTo(const RepCase& value, std::ostream* os) { *os << value.name; }

// One suite serves the Text, URL, Image and File groups below; the group name goes in front of the
// test name, so a case name may return in another group.
class ClipRepValidity : public ::testing::TestWithParam<RepCase> {};

TEST_P(ClipRepValidity, FollowsTheKindsRules) { EXPECT_EQ(GetParam().rep.isValid(), GetParam().valid); }

// An empty string is content and an absent one is not: text and html accept "" but refuse a
// missing field, and a url set on an html representation does not stand in for it.
INSTANTIATE_TEST_SUITE_P(
    Text, ClipRepValidity,
    ::testing::Values(RepCase{"empty", ClipRep::makeText(""), true},
                      RepCase{"absent", ClipRep{.type = ClipRep::Kind::text}, false},
                      RepCase{"htmlEmpty", ClipRep::makeHTML(""), true},
                      RepCase{"htmlAbsent", ClipRep{.type = ClipRep::Kind::html, .url = "https://a.b"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The scheme is compared without regard to case, and schemes such as ftp and javascript are
// refused. A link sitting in the text field does not count as a url.
INSTANTIATE_TEST_SUITE_P(
    URL, ClipRepValidity,
    ::testing::Values(RepCase{"https", ClipRep::makeURL("https://example.com/x"), true},
                      RepCase{"upperCaseScheme", ClipRep::makeURL("HTTPS://EXAMPLE.COM"), true},
                      RepCase{"otherScheme", ClipRep::makeURL("ftp://example.com"), false},
                      RepCase{"javascript", ClipRep::makeURL("javascript:alert(1)"), false},
                      RepCase{"noScheme", ClipRep::makeURL("example.com"), false},
                      RepCase{"absent", ClipRep{.type = ClipRep::Kind::url, .text = "https://a.b"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Built inside the test so that other tests do not pay for megabytes of text.
TEST(ClipRep, TextAndLinkLimitsCountUTF8Bytes) {
  const auto limit = static_cast<std::size_t>(Velto::maxClipboardText);
  std::string twoByteChars;
  // 524,289 characters of two bytes each make 1,048,578 bytes, so this text passes a count of
  // characters and fails a count of bytes.
  for (int i = 0; i < 524'289; ++i) twoByteChars += "\xC3\xA9";
  // The prefix is 20 characters long, which brings the whole link to 8,192 bytes, the longest
  // accepted. The last case adds one "p" and is refused.
  const std::string url8192 = "https://example.com/" + std::string(8192 - 20, 'p');
  const std::vector<std::pair<ClipRep, bool>> cases = {
      {ClipRep::makeText(std::string(limit, 'x')), true},
      {ClipRep::makeText(std::string(limit + 1, 'x')), false},
      // Fewer characters than the limit, but more UTF-8 bytes.
      {ClipRep::makeText(twoByteChars), false},
      {ClipRep::makeHTML(std::string(limit, 'x')), true},
      {ClipRep::makeHTML(std::string(limit + 1, 'x')), false},
      {ClipRep::makeURL(url8192), true},
      {ClipRep::makeURL(url8192 + "p"), false},
  };
  // The index identifies the case, because printing the representation would put megabytes into
  // the log.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first.isValid(), cases[i].second) << "case " << i;
}

// An inline image needs a mime starting with lower-case "image/", data in strict base64 and a size
// equal to the decoded length: with nine bytes, 10 and 8 both fail. Empty data of size 0 passes,
// but absent data does not. "YWI" would decode to the two bytes its size states and fails for its
// missing "=", and the case with a line break likewise states the right size, 6. A bad rep id does
// no harm to an image that is not lazy.
INSTANTIATE_TEST_SUITE_P(
    Image, ClipRepValidity,
    ::testing::Values(
        RepCase{"inline", ClipRep::makeImage(imageBytes, "image/gif"), true},
        RepCase{"inlineEmpty", ClipRep::makeImage({}, "image/png"), true},
        RepCase{"mimeCapitalI", ClipRep::makeImage(imageBytes, "Image/gif"), false},
        RepCase{"mimeNotImage", ClipRep::makeImage(imageBytes, "text/plain"), false},
        RepCase{"mimeAbsent", ClipRep{.type = ClipRep::Kind::image, .size = 9, .data = "R0lGODlhAQID"}, false},
        RepCase{"sizeAbsent", ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .data = "R0lGODlhAQID"}, false},
        RepCase{"sizeOneOver", withSize(ClipRep::makeImage(imageBytes, "image/gif"), 10), false},
        RepCase{"sizeOneUnder", withSize(ClipRep::makeImage(imageBytes, "image/gif"), 8), false},
        RepCase{"sizeNegative", withSize(ClipRep::makeLazyImage("image/png", 0, "i0"), -1), false},
        RepCase{"dataAbsent", ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .size = 0}, false},
        RepCase{"dataNotBase64", ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .size = 2, .data = "ab!="}, false},
        RepCase{"dataWithoutFill", ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .size = 2, .data = "YWI"}, false},
        RepCase{"dataWithLineBreak",
                ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .size = 6, .data = "YWJj\nZGVm"},
                false},
        RepCase{"lazy", ClipRep::makeLazyImage("image/png", 20'000'000, "i0"), true},
        // A lazy image is judged by its rep id; inline data does not rescue it.
        RepCase{"lazyWithoutRepButData",
                ClipRep{.type = ClipRep::Kind::image, .mime = "image/gif", .size = 9, .data = "R0lGODlhAQID", .lazy = true},
                false},
        RepCase{"inlineLazyFalseBadRep",
                ClipRep{.type = ClipRep::Kind::image,
                        .mime = "image/gif",
                        .size = 9,
                        .data = "R0lGODlhAQID",
                        .lazy = false,
                        .rep = "bad rep"},
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// Size, mime and rep id are all acceptable here, so the name alone decides whether the file is
// valid.
ClipRep fileNamed(std::string name) { return ClipRep::makeFile(std::move(name), 1, "text/plain", "f0"); }

// A file needs a name of 1 to 1,024 bytes, a size of zero or more, lazy set to true and a rep id.
// Leaving lazy out is refused just as false is, unlike for an image, where both mean inline. The
// mime may be missing.
INSTANTIATE_TEST_SUITE_P(
    File, ClipRepValidity,
    ::testing::Values(RepCase{"valid", ClipRep::makeFile("a.txt", 5, "text/plain", "f0"), true},
                      RepCase{"withoutMime", ClipRep::makeFile("a", 5, std::nullopt, "f0"), true},
                      RepCase{"sizeZero", ClipRep::makeFile("a", 0, std::nullopt, "f0"), true},
                      RepCase{"sizeNegative", ClipRep::makeFile("a", -1, std::nullopt, "f0"), false},
                      RepCase{"sizeAbsent", ClipRep{.type = ClipRep::Kind::file, .name = "a", .lazy = true, .rep = "f0"}, false},
                      RepCase{"lazyAbsent", ClipRep{.type = ClipRep::Kind::file, .name = "a", .size = 1, .rep = "f0"}, false},
                      RepCase{"lazyFalse",
                              ClipRep{.type = ClipRep::Kind::file, .name = "a", .size = 1, .lazy = false, .rep = "f0"},
                              false},
                      RepCase{"repAbsent", ClipRep{.type = ClipRep::Kind::file, .name = "a", .size = 1, .lazy = true}, false},
                      RepCase{"nameEmpty", fileNamed(""), false},
                      RepCase{"nameAbsent", ClipRep{.type = ClipRep::Kind::file, .size = 1, .lazy = true, .rep = "f0"}, false},
                      RepCase{"name1024", fileNamed(std::string(1024, 'n')), true},
                      RepCase{"name1025", fileNamed(std::string(1025, 'n')), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipRep, RepIDAlphabetAndLength) {
  // Rep ids are 1 to 64 ASCII letters, digits or hyphens, and either case is accepted. This is
  // wider than the alphabet of item ids, which has no capitals.
  for (const char* id : {"f0", "i0", "F0", "Az-09", "-"}) EXPECT_TRUE(ClipRep::isRepID(std::string(id))) << id;
  EXPECT_TRUE(ClipRep::isRepID(std::string(64, 'r')));
  EXPECT_FALSE(ClipRep::isRepID(std::string(65, 'r')));
  // The check takes the optional field itself, and an absent id is simply not a rep id.
  EXPECT_FALSE(ClipRep::isRepID(std::nullopt));
  for (const char* id : {"", "a_b", "a b", "a.b", "a/b", "\xC3\xA9"}) EXPECT_FALSE(ClipRep::isRepID(std::string(id))) << id;
}

// ---- Item validity

TEST(ClipboardItem, ItemIDAlphabetAndLength) {
  // No UUID shape is required: a single letter or a lone hyphen will do. Capitals are refused, so
  // the same UUID written in upper case fails below.
  for (const char* id : {"0f8e6c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6", "a", "-", "xyz-09"})
    EXPECT_TRUE(ClipboardItem::isItemID(id)) << id;
  EXPECT_TRUE(ClipboardItem::isItemID(std::string(64, 'z')));
  EXPECT_FALSE(ClipboardItem::isItemID(std::string(65, 'z')));
  for (const char* id : {"", "0F8E6C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6", "aB", "a_b", "a b", "a/b"})
    EXPECT_FALSE(ClipboardItem::isItemID(id)) << id;
}

struct ItemCase {
  const char* name;
  ClipboardItem item;
  bool valid;
};
void PrintTo(const ItemCase& value, std::ostream* os) { *os << value.name; }

// Takes its value by copy, applies the edit and returns it. For an item the edit comes after the
// constructor has computed the hash, so an edit of id or origin leaves the hash fitting, while an
// edit of the representations makes it stale.
template <class T, class Edit>
T edited(T value, Edit edit) {
  edit(value);
  return value;
}

// All the texts are equal and carry no rep id, which shows that repeated content is allowed and
// that missing ids don't count as duplicates of one another.
ClipboardItem withTexts(std::size_t count) { return itemWith(std::vector<ClipRep>(count, ClipRep::makeText("x"))); }

class ClipboardItemValidity : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ClipboardItemValidity, FollowsTheItemRules) { EXPECT_EQ(GetParam().item.isValid(), GetParam().valid); }

// Each refused item breaks one rule. The hash covers the representations but not the id or origin,
// so editing those leaves just their own rule broken. The hash is compared as text, so the same
// digest in capitals is refused. Rep ids must be unique within the item, and "f0" and "F0" are two
// different ids.
INSTANTIATE_TEST_SUITE_P(
    Items, ClipboardItemValidity,
    ::testing::Values(
        ItemCase{"allKinds",
                 itemWith({ClipRep::makeText("t"), ClipRep::makeHTML("<b>t</b>"), ClipRep::makeURL("https://a.b"),
                           ClipRep::makeImage(imageBytes, "image/gif"), ClipRep::makeLazyImage("image/png", 1, "i0"),
                           ClipRep::makeFile("f", 1, std::nullopt, "f0")}),
                 true},
        ItemCase{"upperCaseID", edited(withTexts(1), [](auto& i) { i.id = "0F8E6C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6"; }), false},
        ItemCase{"emptyID", edited(withTexts(1), [](auto& i) { i.id.clear(); }), false},
        ItemCase{"noReps", withTexts(0), false},
        ItemCase{"upperCaseOrigin", edited(withTexts(1), [](auto& i) { i.origin = std::string(64, 'A'); }), false},
        ItemCase{"shortOrigin", edited(withTexts(1), [](auto& i) { i.origin = std::string(63, 'a'); }), false},
        ItemCase{"invalidRep", itemWith({ClipRep::makeText("t"), ClipRep::makeURL("file:///etc/passwd")}), false},
        ItemCase{"upperCaseHash",
                 edited(withTexts(1),
                        [](auto& i) { i.hash = Ascii::uppercase(i.hash); }),
                 false},
        ItemCase{"hashOfOtherReps", edited(withTexts(1), [](auto& i) { i.reps[0].text = "y"; }), false},
        ItemCase{"duplicateRepIDs",
                 itemWith({ClipRep::makeFile("a", 1, std::nullopt, "f0"), ClipRep::makeFile("b", 1, std::nullopt, "f0")}),
                 false},
        // Rep ids take part even where validity does not look at them.
        ItemCase{"duplicateRepIDOnInlineImage",
                 itemWith({edited(ClipRep::makeImage(imageBytes, "image/gif"), [](auto& r) { r.rep = "f0"; }),
                           ClipRep::makeFile("b", 1, std::nullopt, "f0")}),
                 false},
        ItemCase{"repIDsDifferInCase",
                 itemWith({ClipRep::makeFile("a", 1, std::nullopt, "f0"), ClipRep::makeFile("b", 1, std::nullopt, "F0")}),
                 true},
        ItemCase{"twoRepsWithoutRepID", withTexts(2), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardItem, HoldsAtMostAThousandRepresentations) {
  // 1,000 is the last accepted count; the rule that there be at least one is covered by the noReps
  // case.
  EXPECT_TRUE(withTexts(1000).isValid());
  EXPECT_FALSE(withTexts(1001).isValid());
}

TEST(ClipboardItem, HasLazyReps) {
  EXPECT_FALSE(itemWith({ClipRep::makeText("t"), ClipRep::makeImage(imageBytes, "image/gif")}).hasLazyReps());
  EXPECT_TRUE(itemWith({ClipRep::makeText("t"), ClipRep::makeLazyImage("image/png", 1, "i0")}).hasLazyReps());
  EXPECT_TRUE(itemWith({ClipRep::makeFile("a", 1, std::nullopt, "f0")}).hasLazyReps());
  // The answer comes from the lazy flag and not from the kind: a file with the flag cleared no
  // longer counts, though such a file isn't valid.
  auto notLazy = ClipRep::makeFile("a", 1, std::nullopt, "f0");
  notLazy.lazy = false;
  EXPECT_FALSE(itemWith({notLazy}).hasLazyReps());
}

// ---- JSON

TEST(ClipboardItemJSON, WritesTheFixedFormWithoutNulls) {
  const auto item = itemWith({ClipRep::makeText("hi"), ClipRep::makeFile("a.txt", 5, std::nullopt, "f0")});
  // Optional fields that are unset have no key at all: the file was made without a mime, and the
  // expected object has none.
  const Json expected = {
      {"id", "0f8e6c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6"},
      {"origin", origin},
      {"hash", item.hash},
      {"ts", 1'700'000'000'123},
      {"reps",
       Json::array({{{"type", "text"}, {"text", "hi"}},
                    {{"type", "file"}, {"name", "a.txt"}, {"size", 5}, {"lazy", true}, {"rep", "f0"}}})}};
  EXPECT_EQ(toJSON(item), expected);
  // The JSON library treats an integer and a float of the same value as equal, so the comparison
  // above would let a float through.
  EXPECT_TRUE(toJSON(item)["ts"].is_number_integer());
  // No string in the item contains "null", so finding it would mean that an absent field had been
  // written out.
  EXPECT_EQ(json::encode(toJSON(item)).find("null"), std::string::npos);
}

TEST(ClipboardItemJSON, RoundTripsEveryField) {
  // Holds each kind, both image forms and a character outside ASCII, so that a field lost or a
  // string altered on the way shows up in the comparison.
  const auto item = itemWith({ClipRep::makeText("t\xC3\xA9"), ClipRep::makeHTML("<b>t</b>"), ClipRep::makeURL("https://a.b"),
                              ClipRep::makeImage(imageBytes, "image/gif"), ClipRep::makeLazyImage("image/png", 1, "i0"),
                              ClipRep::makeFile("f", 1, "text/plain", "f0")});
  const auto decoded = json::decode<ClipboardItem>(json::encode(toJSON(item)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, item);
  EXPECT_TRUE(decoded->isValid());
}

TEST(ClipboardItemJSON, KeepsTheHashAsSentAndIgnoresUnknownKeys) {
  // The members come in another order than toJSON's list, with unknown ones at both levels.
  // Decoding keeps the "00" it was sent and does not compute a hash of its own, so a receiver has
  // to call isValid() to learn that hash and content disagree.
  const auto decoded = json::decode<ClipboardItem>(
      R"({"extra":[1],"reps":[{"text":"abc","type":"text","color":"red"}],"ts":5,"hash":"00","origin":")" + origin +
      R"(","id":"x"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->hash, "00");
  EXPECT_EQ(decoded->ts, 5);
  EXPECT_EQ(decoded->reps, std::vector{ClipRep::makeText("abc")});
  EXPECT_FALSE(decoded->isValid());
}

// The receiver's reader, which moves each representation's strings out of the parse, reads
// exactly what the document reader reads, and fails where it fails.
TEST(ClipboardItemJSON, TheReaderWithoutADocumentReadsAsTheDocumentReader) {
  const auto item = itemWith({ClipRep::makeText("t\xC3\xA9"), ClipRep::makeImage(imageBytes, "image/gif"),
                              ClipRep::makeFile("f", 1, "text/plain", "f0")});
  // Ends after a comma, so that each text can add its own "reps" member or two of them.
  const std::string head = R"({"id":"x","hash":"00","ts":5,"origin":")" + origin + R"(",)";
  // The cases sit where a reader without a document could go its own way: "reps" given twice, a
  // bad first list followed by a good one, a good one followed by a number, a whole number written
  // as 5.0, a "reps" nested in an unknown member, missing members, an array at the top and text
  // that isn't JSON.
  const std::string texts[] = {
      json::encode(toJSON(item)),
      head + R"("reps":[{"type":"text","text":"a"}],"reps":[{"type":"url","url":"https://b"}]})",
      head + R"("reps":[{"type":"nope"}],"reps":[{"type":"text","text":null,"size":5.0}]})",
      head + R"("reps":[{"type":"text"}],"reps":7})",
      head + R"("reps":[{"type":"text","text":1}]})",
      head + R"("reps":["text"]})",
      head + R"("reps":[{"type":"text","text":"a","x":{"reps":[1]}}]})",
      head + R"("reps":[]})",
      R"({"id":"x","reps":[]})",
      R"([{"id":"x"}])",
      "not json",
  };
  for (const auto& text : texts) {
    const auto read = ClipboardItem::decode(text);
    // Both sides are optional results, so two failures are equal and a failure on one side alone
    // is not. No outcome is spelled out: the document reader sets the standard, and a change to
    // one reader has to be made in the other.
    EXPECT_EQ(read, json::decode<ClipboardItem>(text)) << text;
  }
  const auto read = ClipboardItem::decode(json::encode(toJSON(item)));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->isValid());
  // Held bytes include the base64 text as stored, while inlineBytes() counts decoded content: 9
  // for the image here, with nothing added for the text or the file.
  EXPECT_GE(read->heldBytes(), read->reps[1].data->size());
  EXPECT_EQ(read->inlineBytes(), imageBytes.size());

  // Inline content is checked a slice at a time, never decoded whole: padding may close only
  // the whole text, not a slice.
  Bytes large(200'000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  const auto image = ClipRep::makeImage(large, "image/png");
  EXPECT_EQ(image.inlineSize(), large.size());
  EXPECT_TRUE(image.isValid());
  // The base64 text of 200,000 bytes is 266,668 characters long. Index 65,535 is the last
  // character of a group of four, where an "=" would be proper if the text ended there. A checker
  // that treats each slice as a text of its own would accept it.
  auto padded = image;
  (*padded.data)[64 * 1024 - 1] = '=';
  // inlineSize() and bytes() have to agree on what can be decoded, since one only measures and the
  // other builds the content.
  EXPECT_EQ(padded.inlineSize(), std::nullopt);
  EXPECT_EQ(padded.bytes(), std::nullopt);
  EXPECT_FALSE(padded.isValid());
}

TEST(ClipboardItemJSON, RejectsMissingOrMistypedMembers) {
  // A lazy image has the rep, mime, size and lazy members that the replacements below change, at
  // index 0 where their paths point.
  const Json valid = toJSON(itemWith({ClipRep::makeLazyImage("image/png", 1, "i0")}));
  // Without this the refusals below would prove nothing, as the unchanged body might be refused
  // too.
  ASSERT_TRUE(json::decode<ClipboardItem>(valid.dump()));
  const std::vector<std::pair<const char*, Json::json_pointer>> removals = {
      {"id", Json::json_pointer("/id")},         {"origin", Json::json_pointer("/origin")},
      {"hash", Json::json_pointer("/hash")},     {"ts", Json::json_pointer("/ts")},
      {"reps", Json::json_pointer("/reps")},     {"type", Json::json_pointer("/reps/0/type")}};
  for (const auto& [name, pointer] : removals) {
    Json body = valid;
    // The member is erased from its parent object: for "/reps/0/type" that is the key "type" in
    // "/reps/0", and for "/id" it is "id" in the whole body.
    body[pointer.parent_pointer()].erase(pointer.back());
    EXPECT_FALSE(json::decode<ClipboardItem>(body.dump())) << "without " << name;
  }
  // A wrong type fails the whole decode even for members that may be left out, such as lazy or
  // mime. The kind names are matched exactly, so "Text" is as unknown as "video".
  const std::vector<std::pair<const char*, Json>> replacements = {
      {"/ts", "5"},           {"/ts", 1.5},           {"/ts", nullptr},      {"/id", 7},
      {"/reps", Json::object()}, {"/reps/0", "image"}, {"/reps/0/type", "video"}, {"/reps/0/type", "Text"},
      {"/reps/0/lazy", "true"}, {"/reps/0/size", "1"}, {"/reps/0/rep", 0},    {"/reps/0/mime", Json::array()}};
  for (const auto& [path, value] : replacements) {
    Json body = valid;
    body[Json::json_pointer(path)] = value;
    EXPECT_FALSE(json::decode<ClipboardItem>(body.dump())) << path << " = " << value.dump();
  }
}

// ---- Summary and preview

struct SummaryCase {
  const char* name;
  std::vector<ClipRep> reps;
  // Whether the summary may show content. When it is false, a link reads "A link" and text reads
  // "Text", so nothing copied appears.
  bool previews;
  std::string expected;
};
void PrintTo(const SummaryCase& value, std::ostream* os) { *os << value.name; }

class ClipboardSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ClipboardSummary, TakesTheFirstRuleThatApplies) {
  EXPECT_EQ(itemWith(GetParam().reps).summary(GetParam().previews), GetParam().expected);
}

// 26 + 10 + 5 = 41 characters, one more than a preview keeps.
const std::string fortyOne = "abcdefghijklmnopqrstuvwxyz0123456789ABCDE";

// Files are counted before text is looked at, and an image or link also goes ahead of text,
// wherever it stands in the list. The text rule looks at the first text alone: if that has no
// content the summary is "Text", even with a usable one behind it. HTML markup is never shown; an
// item with nothing else gives "Text" too.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClipboardSummary,
    ::testing::Values(
        SummaryCase{"oneFile", {ClipRep::makeText("t"), ClipRep::makeFile("a", 1, std::nullopt, "f0")}, true, "1 file"},
        SummaryCase{"twoFilesAndText",
                    {ClipRep::makeFile("a", 1, std::nullopt, "f0"), ClipRep::makeText("t"),
                     ClipRep::makeFile("b", 1, std::nullopt, "f1")},
                    true,
                    "2 files"},
        SummaryCase{"imageAndText", {ClipRep::makeText("t"), ClipRep::makeImage(imageBytes, "image/gif")}, true, "An image"},
        SummaryCase{"linkWithoutPreviews", {ClipRep::makeText("t"), ClipRep::makeURL("https://a.b/c")}, false, "A link"},
        SummaryCase{"linkWithPreviews", {ClipRep::makeURL("https://a.b/c")}, true, "https://a.b/c"},
        // Only the first link counts; without its url the link rule does not apply.
        SummaryCase{"firstLinkWithoutURL",
                    {ClipRep{.type = ClipRep::Kind::url}, ClipRep::makeURL("https://a.b"), ClipRep::makeText("words")},
                    true,
                    "words"},
        SummaryCase{"textWithPreviews", {ClipRep::makeHTML("<b>x</b>"), ClipRep::makeText("two\n\nwords")}, true, "two words"},
        SummaryCase{"textWithoutPreviews", {ClipRep::makeText("secret")}, false, "Text"},
        SummaryCase{"firstTextWithoutText", {ClipRep{.type = ClipRep::Kind::text}, ClipRep::makeText("b")}, true, "Text"},
        SummaryCase{"htmlOnly", {ClipRep::makeHTML("<b>x</b>")}, true, "Text"},
        SummaryCase{"longText", {ClipRep::makeText(fortyOne)}, true, fortyOne.substr(0, 40) + "\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardItem, PreviewJoinsLinesTrimsAndCutsAtFortyCharacters) {
  // Any kind of line break turns into one space, with \r\n as a single break and blank lines
  // adding none. Spaces inside a line are kept, so "x  y" keeps both. The cut comes at 40
  // characters and the ellipsis is added after them. Some literals are split so that a following
  // "b", "c" or "e" isn't read as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one\r\ntwo\rthree\nfour", "one two three four"},
      {"\n\n  a\x0B\x0C" "b\xC2\x85" "c\xE2\x80\xA8" "d\xE2\x80\xA9" "e\n\n", "a b c d e"},
      // Tabs, no-break and ideographic spaces trim at the ends; inner spaces stay.
      {"\t\xC2\xA0 x  y \xE3\x80\x80\t", "x  y"},
      {"  \n\t  ", ""},
      {"", ""},
      {fortyOne.substr(0, 40), fortyOne.substr(0, 40)},
      {fortyOne, fortyOne.substr(0, 40) + "\u2026"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(ClipboardItem::preview(input), expected) << input;
}

TEST(ClipboardItem, PreviewCountsUserPerceivedCharacters) {
  // "e" with a combining acute accent and a flag are one character each despite their bytes.
  std::string accents;
  // 40 accented letters are 80 code points and 120 bytes, yet exactly at the limit, so the text
  // comes back whole.
  for (int i = 0; i < 40; ++i) accents += "e\xCC\x81";
  EXPECT_EQ(ClipboardItem::preview(accents), accents);
  std::string flags;
  // Each flag is two code points of four bytes, so the cut after 40 flags falls at byte 320. A cut
  // by code points would keep 20 flags, and one by bytes only 5.
  for (int i = 0; i < 41; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  EXPECT_EQ(ClipboardItem::preview(flags), flags.substr(0, 40 * 8) + "\u2026");
}

}  // namespace
}  // namespace velto
