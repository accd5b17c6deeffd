/*
 * Exercises the JSON bodies: encoding to compact text, decoding with strict types, and the checks
 * and summaries of offer items. Structs go through encodeJSON and json::decode, and hand-written
 * JSON covers what the encoder would not produce. Decoding and validity are separate stages: an
 * offer item can decode with members absent and still fail isValid. Offers have a second,
 * item-by-item reader with a limit, which is held to the results of the general decoder.
 */
#include "kit/WireBodies.hpp"

#include <gtest/gtest.h>

#include "kit/Text.hpp"

namespace velto {
namespace {

// Needs T to have operator==. The ASSERT leaves only this helper, so after a failed decode the
// calling test still goes on to its next body.
template <class T>
void expectRoundTrip(const T& value) {
  const auto text = encodeJSON(value);
  const auto decoded = json::decode<T>(text);
  ASSERT_TRUE(decoded.has_value()) << text;
  EXPECT_EQ(*decoded, value) << text;
}

TEST(WireBodies, EveryBodyRoundTrips) {
  expectRoundTrip(InfoResponse{2, std::string(64, 'a'), "Anna's Mac", "macos", true});
  expectRoundTrip(PairStartRequest{std::string(64, 'b'), "Phone", "ios", "Y2VydA", std::string(64, 'c')});
  expectRoundTrip(PairStartResponse{"session", "nonce"});
  expectRoundTrip(PairConfirmRequest{"s", "n", "t", "sig"});
  expectRoundTrip(PairResponse{true, "token", "Mac", "macos"});
  expectRoundTrip(ErrorResponse{"not_receiving"});
  expectRoundTrip(TransferAccepted{"5d0f"});
  expectRoundTrip(TransferOffer{{OfferItem::makeFile("1", "a.txt", 12, "text/plain"), OfferItem::makeText("2", ""),
                                 OfferItem::makeURL("3", "https://example.com")}});
  // An offer without items must still write its "items" array, since decoding refuses an object
  // that lacks the member.
  expectRoundTrip(TransferOffer{});
}

TEST(WireBodies, EncodingLeavesAbsentMembersOutAndIsCompact) {
  EXPECT_EQ(encodeJSON(OfferItem::makeText("1", "hi")), R"({"id":"1","kind":"text","text":"hi"})");
  EXPECT_EQ(encodeJSON(ErrorResponse{"bad_request"}), R"({"error":"bad_request"})");
  // Counts members after parsing, so the check does not depend on their order in the text. A false
  // flag is still written: five fields give five members.
  const auto info = json::parse(encodeJSON(InfoResponse{2, "id", "n", "macos", false}));
  EXPECT_EQ(info->size(), 5u);
}

TEST(WireBodies, EncodingRepairsInvalidUTF8) {
  const auto text = encodeJSON(InfoResponse{2, "id", "bad\xFF name", "macos", true});
  const auto decoded = json::decode<InfoResponse>(text);
  ASSERT_TRUE(decoded);
  // The one bad byte becomes the three bytes of U+FFFD, and the text around it is kept.
  EXPECT_EQ(decoded->name, "bad\xEF\xBF\xBD name");
}

TEST(WireBodies, DecodingIgnoresUnknownMembersAndReadsNullOptionalsAsAbsent) {
  // The null name reads as absent and the item still decodes, although isValid would refuse a file
  // without a name.
  const auto item = json::decode<OfferItem>(R"({"id":"1","kind":"file","name":null,"size":3,"extra":[1,2],"x":null})");
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->name);
  EXPECT_EQ(item->size, 3);
  // The members come in another order than the struct's fields, and the surplus "v" is ignored.
  EXPECT_TRUE(json::decode<PairStartResponse>(R"({"nonce":"n","session":"s","v":9})"));
}

TEST(WireBodies, DecodingFailsWholeBodyOnBadRequiredMembers) {
  // Each text departs from a valid PairResponse in one way, except the empty one, which is no JSON
  // at all. No type is converted: neither 1 nor "true" passes for a flag.
  const char* bad[] = {
      R"({"token":"t","name":"n","platform":"macos"})",                  // accepted missing
      R"({"accepted":"true","token":"t","name":"n","platform":"macos"})",  // accepted as a string
      R"({"accepted":null,"token":"t","name":"n","platform":"macos"})",    // accepted null
      R"({"accepted":1,"token":"t","name":"n","platform":"macos"})",       // number for a flag
      R"({"accepted":true,"token":5,"name":"n","platform":"macos"})",      // number for a string
      R"([{"accepted":true,"token":"t","name":"n","platform":"macos"}])",  // not an object
      R"({"accepted":true,"token":"t","name":"n","platform":"macos"} x)",  // trailing garbage
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(json::decode<PairResponse>(text)) << text;
}

TEST(WireBodies, IntegersMustFitSigned64Bits) {
  struct Case {
    const char* v;
    std::optional<std::int64_t> expected;
  };
  // What counts is the value, not the notation: 200e-2 is exactly 2 and fits, while 25e-1 is 2.5
  // and does not.
  const Case cases[] = {
      {"2", 2},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1e30", std::nullopt},
      {"2.0", 2},
      {"2e0", 2},
      {"25e-1", std::nullopt},
      {"200e-2", 2},
      {"-0.0", 0},
      {"2.5", std::nullopt},
      // Exactly, not after rounding to the nearest double.
      {"-9223372036854775809", std::nullopt},
      {"4611686018427387905.5", std::nullopt},
      {"9223372036854775807.0", INT64_MAX},
      {"-9.223372036854775808e18", INT64_MIN},
      {"9.223372036854775808e18", std::nullopt},
      {"1.0000000000000000001", std::nullopt},
      {"\"2\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    // The number is pasted in as raw JSON text, so its spelling reaches the decoder unchanged. The
    // other members are valid, which leaves "v" as the only possible cause of a refusal.
    const std::string text =
        std::string(R"({"v":)") + c.v + R"(,"id":"i","name":"n","platform":"macos","receiving":true})";
    const auto info = json::decode<InfoResponse>(text);
    EXPECT_EQ(info.has_value(), c.expected.has_value()) << c.v;
    if (info && c.expected) {
      EXPECT_EQ(info->v, *c.expected);
    }
  }
}

TEST(WireBodies, OfferWithAnyUnknownKindFailsWhole) {
  EXPECT_TRUE(json::decode<TransferOffer>(R"({"items":[{"id":"1","kind":"text","text":"a"}]})"));
  // The first item is valid in each text, so a refusal shows that one bad kind discards the whole
  // offer and not just its own item. Kinds are matched with their case.
  for (const char* kind : {"Text", "FILE", "folder", ""}) {
    const std::string text = std::string(R"({"items":[{"id":"1","kind":"text","text":"a"},{"id":"2","kind":")") +
                             kind + R"("}]})";
    EXPECT_FALSE(json::decode<TransferOffer>(text)) << kind;
  }
  EXPECT_FALSE(json::decode<TransferOffer>(R"({"items":null})"));
  EXPECT_FALSE(json::decode<TransferOffer>(R"({"items":{}})"));
  EXPECT_FALSE(json::decode<TransferOffer>(R"({})"));
  EXPECT_FALSE(json::decode<TransferOffer>(R"({"items":[{"id":"1","kind":"file","size":"3"}]})"));
}

// The offer route reads offers item by item; it must take and refuse exactly what the
// document reader does, down to members that repeat and numbers written as floats.
TEST(WireBodies, OfferReadItemByItemMatchesTheDocumentReader) {
  // The limit of 10 below exceeds the item count of each text, so it plays no part in this
  // comparison. Nested "items" members, as under "v" or "extra", must not be taken for the offer's
  // own.
  for (const std::string text : {
           R"({"items":[{"id":"1","kind":"text","text":"a"},{"id":"2","kind":"file","name":"n","size":5.0}]})",
           R"({"v":[{"items":[]}],"items":[{"id":"1","kind":"url","url":"u","extra":{"items":[1,[2]]}}],"z":null})",
           R"({"items":[]})",
           R"({"items":[{"id":"1","kind":"text","text":"a"}],"items":[{"id":"2","kind":"text","text":"b"}]})",
           R"({"items":[{"id":"1","kind":"folder"}],"items":[{"id":"2","kind":"text","text":"b"}]})",
           R"({"items":[{"id":"1","kind":"text","text":"a"}],"items":[{"id":"2","kind":"folder"}]})",
           R"({"items":[{"id":"1","kind":"text","text":"a"}],"items":{}})",
           R"({"items":{},"items":[{"id":"1","kind":"text","text":"a"}]})",
           R"({"items":[{"id":"1","kind":"file","size":1.5}]})",
           R"({"items":[1,"a",null,[]]})",
           R"({"items":[{"id":"1","kind":"text","text":"a"})",
           R"([{"items":[]},[]])",
           R"({"items":null})",
           R"({})",
           R"({"items":[{"id":"1","kind":"text","text":"a"}]} x)",
       }) {
    const auto streamed = decodeTransferOffer(text, 10);
    const auto whole = json::decode<TransferOffer>(text);
    // Both results are optionals, so two refusals compare equal. The loop asks for agreement only
    // and does not state which of two repeated members wins.
    EXPECT_EQ(streamed, whole) << text;
  }
  const std::string three = R"({"items":[{"id":"1","kind":"url","url":"u"},{"id":"2","kind":"url","url":"u"},)"
                            R"({"id":"3","kind":"url","url":"u"}]})";
  // The reader keeps up to one item more than the limit: with a limit of 2, all three items are
  // there and the result equals the full decode.
  EXPECT_EQ(decodeTransferOffer(three, 2), json::decode<TransferOffer>(three));
  // With a limit of 1, two of the three items are kept. A caller can thus compare the size with
  // its limit and needs no separate flag.
  const auto tooMany = decodeTransferOffer(three, 1);
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->items.size(), 2u) << "enough to tell that there are too many";
  // With a limit of 0 only the first item would be kept, yet the unknown kind of the second still
  // makes the whole offer fail.
  EXPECT_FALSE(decodeTransferOffer(R"({"items":[{"id":"1","kind":"url","url":"u"},{"id":"2","kind":"x"}]})", 0))
      << "items beyond the kept ones are checked all the same";
}

TEST(WireBodies, OfferItemValidity) {
  const std::string wide = "\xC3\xA9";  // é: one character, two bytes
  std::string wideId;
  // 128 characters in 256 bytes: a limit counted in bytes would refuse this ID, one counted in
  // characters accepts it.
  for (int i = 0; i < 128; ++i) wideId += wide;
  struct Case {
    OfferItem item;
    bool valid;
    const char* label;
  };
  // The factories fill in the members of their kind, so an absent one has to be made by resetting
  // it afterwards. Absent differs from empty: an empty name or text is valid, a missing one is
  // not.
  OfferItem noSize = OfferItem::makeFile("1", "a", 0, "x");
  noSize.size.reset();
  OfferItem noName = OfferItem::makeFile("1", "a", 0, "x");
  noName.name.reset();
  OfferItem noText = OfferItem::makeText("1", "");
  noText.text.reset();
  OfferItem noURL = OfferItem::makeURL("1", "");
  noURL.url.reset();
  OfferItem noMime = OfferItem::makeFile("1", "a", 1, "");
  noMime.mime.reset();
  // An ID has 1 to 128 characters, and a size may be 0 but not negative. Only a missing MIME type
  // is tolerated among the reset members.
  const Case cases[] = {
      {OfferItem::makeText(std::string(128, 'a'), "x"), true, "128-character id"},
      {OfferItem::makeText(std::string(129, 'a'), "x"), false, "129-character id"},
      {OfferItem::makeText("", "x"), false, "empty id"},
      {OfferItem::makeText(wideId, "x"), true, "128 two-byte characters"},
      {OfferItem::makeText(wideId + wide, "x"), false, "129 two-byte characters"},
      {OfferItem::makeFile("1", "", 0, "x"), true, "empty name and size 0"},
      {OfferItem::makeFile("1", "a", -1, "x"), false, "negative size"},
      {noSize, false, "file without size"},
      {noName, false, "file without name"},
      {noMime, true, "file without MIME type"},
      {OfferItem::makeText("1", ""), true, "empty text"},
      {noText, false, "text without text"},
      {OfferItem::makeURL("1", "not a url"), true, "url not examined"},
      {noURL, false, "url without url"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.item.isValid(), c.valid) << c.label;
}

TEST(WireBodies, OfferItemSummary) {
  std::string text81;
  for (int i = 0; i < 81; ++i) text81 += "e\xCC\x81";  // 81 characters of two code points each
  std::string text80;
  for (int i = 0; i < 80; ++i) text80 += "e\xCC\x81";
  // The text is cut after 80 characters, here 240 bytes, with no ellipsis added. Counting code
  // points would have stopped at 40 characters, since each has two.
  EXPECT_EQ(OfferItem::makeText("1", text81).summary(), text80);
  EXPECT_EQ(OfferItem::makeText("1", "").summary(), "");
  EXPECT_EQ(OfferItem::makeFile("1", "a.pdf", 1, "x").summary(), "a.pdf");
  OfferItem unnamed = OfferItem::makeFile("1", "a", 1, "x");
  unnamed.name.reset();
  // A file without a name falls back to the name of its kind.
  EXPECT_EQ(unnamed.summary(), "file");
  EXPECT_EQ(OfferItem::makeURL("1", "https://x").summary(), "https://x");
  // What a peer may make as long as its offer: only a preview is shown.
  const std::string huge(1 << 20, 'a');
  // Compared with Text::preview itself, so the test follows that function's bounds and does not
  // repeat them.
  EXPECT_EQ(OfferItem::makeURL("1", "https://x/" + huge).summary(), Text::preview("https://x/" + huge));
  EXPECT_EQ(OfferItem::makeFile("1", huge, 1, "x").summary(), Text::preview(huge));
  // One letter with 40,000 two-byte marks is a single character of 1 + 80,000 bytes. It passes the
  // limit of 80 characters, so only the bound on bytes can stop it, and since a character is not
  // split, nothing but the ellipsis is left.
  std::string marked = "e";
  for (int i = 0; i < 40000; ++i) marked += "\xCC\x81";
  EXPECT_EQ(OfferItem::makeText("1", marked + "tail").summary(), "\u2026")
      << "a character of 80,001 bytes is more than a preview shows";
}

}  // namespace
}  // namespace velto
