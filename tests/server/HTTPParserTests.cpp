/*
 * Feeds raw request bytes to the parser and compares the parts that come out, for order, head
 * contents, repaired text, failures and the two limits on a head. Most tests go through `parse`,
 * which cuts the bytes into pieces of a given size, and `describe`, which turns the parts into one
 * string. The same input can so be held to the same result at several piece sizes. The parts
 * gather in one deque that is handed to every feed of a parser.
 */
#include <gtest/gtest.h>

#include "server/ConnectionError.hpp"
#include "server/HTTPParser.hpp"

namespace velto {
namespace {

using Kind = InboundPart::Kind;

std::string describe(const std::deque<InboundPart>& parts) {
  std::string out;
  for (const auto& part : parts) {
    switch (part.kind) {
      case Kind::head: out += "head(" + part.head.method + " " + part.head.target + ")"; break;
      case Kind::body: out += "body(" + textOf(part.body) + ")"; break;
      case Kind::end: out += "end"; break;
      case Kind::ended: out += "ended"; break;
      case Kind::failed: out += "failed(" + part.error.message() + ")"; break;
    }
    // Each part is followed by a space, the last one too, so expected strings end in one:
    // "head(GET /) end ".
    out += " ";
  }
  return out;
}

// Feeds the bytes in pieces of `piece` bytes and joins adjacent body chunks.
std::string parse(const std::string& bytes, std::size_t piece, std::size_t maxHead = 65'536) {
  HTTPParser parser(maxHead, 100);
  std::deque<InboundPart> parts;
  // Feeding goes on even after a failure, so parts that came out after it would show in the
  // result. `substr` shortens the last piece; `piece` must not be 0, or the loop never ends.
  for (std::size_t i = 0; i < bytes.size(); i += piece) parser.feed(std::string_view(bytes).substr(i, piece), parts);
  std::deque<InboundPart> joined;
  for (auto& part : parts) {
    // How many chunks a body comes in may depend on the cuts. Only neighbours are joined, so
    // bodies of different requests stay apart.
    if (part.kind == Kind::body && !joined.empty() && joined.back().kind == Kind::body)
      joined.back().body.insert(joined.back().body.end(), part.body.begin(), part.body.end());
    else
      joined.push_back(std::move(part));
  }
  return describe(joined);
}

TEST(HTTPParser, PartsComeOutInOrderHoweverTheBytesAreCut) {
  // Three requests back to back: a body of known length, no body, and a chunked body whose chunks
  // "ab" and "c" join to "abc".
  const std::string bytes =
      "POST /a?q HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
      "GET /b HTTP/1.1\r\n\r\n"
      "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n";
  const std::string expected = "head(POST /a?q) body(hello) end head(GET /b) end head(PUT /c) body(abc) end ";
  for (const std::size_t piece : {1u, 3u, 17u, 1000u}) EXPECT_EQ(parse(bytes, piece), expected) << piece;
}

TEST(HTTPParser, HeadCarriesVersionAndHeadersInOrder) {
  HTTPParser parser(65'536, 100);
  std::deque<InboundPart> parts;
  ASSERT_TRUE(parser.feed("DELETE /x HTTP/1.0\r\nX-A: 1\r\nx-a:  2 \r\nEmpty:\r\n\r\n", parts));
  // The head and its end; a request without a body gives no body part.
  ASSERT_EQ(parts.size(), 2u);
  const auto& head = parts[0].head;
  EXPECT_EQ(head.method, "DELETE");
  EXPECT_EQ(head.versionMinor, 0);
  // Names that differ only in case stay separate entries, each spelled as it was sent.
  ASSERT_EQ(head.headers.size(), 3u);
  EXPECT_EQ(head.headers[0], (std::pair<std::string, std::string>{"X-A", "1"}));
  EXPECT_EQ(head.headers[1].second, "2");
  EXPECT_EQ(head.headers[2], (std::pair<std::string, std::string>{"Empty", ""}));
}

TEST(HTTPParser, TextThatIsNotUTF8IsRepaired) {
  HTTPParser parser(65'536, 100);
  std::deque<InboundPart> parts;
  ASSERT_TRUE(parser.feed("GET /a\xff HTTP/1.1\r\nX-Velto-Name: caf\xc3\r\n\r\n", parts));
  ASSERT_FALSE(parts.empty());
  // The stray byte, and below it the sequence cut off at the value's end, each become one U+FFFD,
  // which is EF BF BD in UTF-8.
  EXPECT_EQ(parts[0].head.target, "/a\xef\xbf\xbd");
  EXPECT_EQ(parts[0].head.header("x-velto-name"), "caf\xef\xbf\xbd");
}

TEST(HTTPParser, UnparsableInputFailsAndStops) {
  // The request before the broken one still comes out whole; the good one after it gives nothing.
  EXPECT_EQ(parse("GET / HTTP/1.1\r\n\r\nBROKEN\r\n\r\nGET / HTTP/1.1\r\n\r\n", 5),
            "head(GET /) end failed(" + std::error_code(ConnectionError::malformedRequest).message() + ") ");
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nX: " + std::string(200, 'a') + "\r\n\r\n", 7, 100),
            "failed(" + std::error_code(ConnectionError::requestHeadTooLarge).message() + ") ");
  // 16 bytes of request line, 3 of "X: ", 50 of value and 4 of line ends make 73, within the limit
  // of 100.
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nX: " + std::string(50, 'a') + "\r\n\r\n", 7, 100), "head(GET /) end ");
}

TEST(HTTPParser, HeadLimitCountsTheSameHoweverTheBytesAreCut) {
  // A long header name that arrives in many small reads is still one name.
  const std::string head = "GET / HTTP/1.1\r\n" + std::string(60, 'N') + ": v\r\n\r\n";
  for (const std::size_t piece : {1u, 2u, 1000u}) EXPECT_EQ(parse(head, piece, 100), "head(GET /) end ") << piece;
}

// Every byte of a head counts against its limit, wherever it is: the request line, names,
// values, the white space around values, separators and line ends. A head of exactly the limit
// parses, one byte more does not, however the bytes are cut.
TEST(HTTPParser, EveryByteOfTheHeadCounts) {
  constexpr std::size_t limit = 1000;
  // A head of exactly `limit` bytes: the prefix, padding, the suffix.
  const auto exactly = [](const std::string& prefix, char pad, const std::string& suffix) {
    // For the long target, 1000 - 5 - 13 gives 982 bytes of padding. Prefix and suffix together
    // must not exceed `limit`, as the unsigned subtraction would wrap.
    return prefix + std::string(limit - prefix.size() - suffix.size(), pad) + suffix;
  };
  std::string shortLines = "GET / HTTP/1.1\r\n";
  // 90 lines stay below the parser's bound of 100 header lines, so the byte count alone decides
  // this case.
  for (int i = 0; i < 90; ++i) shortLines += "a:\r\n";
  const struct {
    std::string what;
    std::string head;
  } cases[] = {
      {"a long target", exactly("GET /", 'q', " HTTP/1.1\r\n\r\n")},
      {"a long value", exactly("GET / HTTP/1.1\r\nX-Long: ", 'v', "\r\n\r\n")},
      {"white space before a value", exactly("GET / HTTP/1.1\r\nX-Spaced:", ' ', "v\r\n\r\n")},
      {"many short lines", exactly(shortLines + "X: ", 'v', "\r\n\r\n")},
  };
  const std::string tooLarge = "failed(" + std::error_code(ConnectionError::requestHeadTooLarge).message() + ") ";
  for (const auto& c : cases) {
    for (const std::size_t piece : {1u, 7u, 4096u}) {
      const auto parsed = parse(c.head, piece, limit);
      EXPECT_TRUE(parsed.starts_with("head(GET /") && parsed.ends_with(") end ")) << c.what << ", pieces of " << piece;
      // The same head against a limit one byte lower: 1000 bytes where 999 are allowed.
      EXPECT_EQ(parse(c.head, piece, limit - 1), tooLarge) << c.what << ", pieces of " << piece;
    }
  }
}

// However few bytes its lines hold, a head has at most so many header lines.
TEST(HTTPParser, HeaderLinesAreBounded) {
  const auto withLines = [](int count) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < count; ++i) head += "a:\r\n";
    return head + "\r\n";
  };
  const auto parseLines = [](const std::string& bytes, std::size_t piece) {
    HTTPParser parser(65'536, 100);
    std::deque<InboundPart> parts;
    for (std::size_t i = 0; i < bytes.size(); i += piece) parser.feed(std::string_view(bytes).substr(i, piece), parts);
    return parts;
  };
  // 101 lines of 4 bytes make a head of only 422 bytes, so the limit of 65,536 plays no part here.
  for (const std::size_t piece : {1u, 4096u}) {
    const auto atBound = parseLines(withLines(100), piece);
    ASSERT_EQ(atBound.size(), 2u) << piece;
    EXPECT_EQ(atBound[0].head.headers.size(), 100u);
    EXPECT_EQ(atBound[0].head.headers[99], (std::pair<std::string, std::string>{"a", ""}));
    const auto past = parseLines(withLines(101), piece);
    // The failure is the only part: no head comes out with its first 100 lines.
    ASSERT_EQ(past.size(), 1u) << piece;
    EXPECT_EQ(past[0].error, ConnectionError::requestHeadTooLarge);
  }
}

// The head's end is counted where it is: what follows it is the body, and then the next request.
TEST(HTTPParser, ABodyAndTheNextRequestFollowAHeadAtTheLimit) {
  const std::string head = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
  const std::string bytes = head + "abc" + "GET /b HTTP/1.1\r\n\r\n";
  // The limit is the first head's own 39 bytes. Counting the 3 body bytes would exceed it, and so
  // would the second head's 19 if the count did not start again.
  for (const std::size_t piece : {1u, 5u, 1000u})
    EXPECT_EQ(parse(bytes, piece, head.size()), "head(POST /a) body(abc) end head(GET /b) end ") << piece;
}

}  // namespace
}  // namespace velto
