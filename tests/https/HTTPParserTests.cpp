#include <gtest/gtest.h>

#include "https/ConnectionError.hpp"
#include "https/HTTPParser.hpp"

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
    out += " ";
  }
  return out;
}

// Feeds the bytes in pieces of `piece` bytes, letting each request in as soon as the one
// before has ended, and joins adjacent body chunks.
std::string parse(const std::string& bytes, std::size_t piece, HTTPParser::Limits limits) {
  HTTPParser parser(limits);
  std::deque<InboundPart> parts;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    parser.feed(std::string_view(bytes).substr(i, piece), parts);
    while (parser.paused()) parser.resume(parts);
  }
  std::deque<InboundPart> joined;
  for (auto& part : parts) {
    if (part.kind == Kind::body && !joined.empty() && joined.back().kind == Kind::body)
      joined.back().body.insert(joined.back().body.end(), part.body.begin(), part.body.end());
    else
      joined.push_back(std::move(part));
  }
  return describe(joined);
}
std::string parse(const std::string& bytes, std::size_t piece, std::size_t maxHead = 65'536) {
  return parse(bytes, piece, HTTPParser::Limits{.maxRequestHead = maxHead});
}

const std::string tooLarge = "failed(" + std::error_code(ConnectionError::requestHeadTooLarge).message() + ") ";
const std::string malformed = "failed(" + std::error_code(ConnectionError::malformedRequest).message() + ") ";

TEST(HTTPParser, PartsComeOutInOrderHoweverTheBytesAreCut) {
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
  ASSERT_EQ(parts.size(), 2u);
  const auto& head = parts[0].head;
  EXPECT_EQ(head.method, "DELETE");
  EXPECT_EQ(head.versionMinor, 0);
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
  EXPECT_EQ(parts[0].head.target, "/a\xef\xbf\xbd");
  EXPECT_EQ(parts[0].head.header("x-velto-name"), "caf\xef\xbf\xbd");
}

TEST(HTTPParser, UnparsableInputFailsAndStops) {
  EXPECT_EQ(parse("GET / HTTP/1.1\r\n\r\nBROKEN\r\n\r\nGET / HTTP/1.1\r\n\r\n", 5),
            "head(GET /) end failed(" + std::error_code(ConnectionError::malformedRequest).message() + ") ");
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nX: " + std::string(200, 'a') + "\r\n\r\n", 7, 100),
            "failed(" + std::error_code(ConnectionError::requestHeadTooLarge).message() + ") ");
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
    return prefix + std::string(limit - prefix.size() - suffix.size(), pad) + suffix;
  };
  std::string shortLines = "GET / HTTP/1.1\r\n";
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
  for (const auto& c : cases) {
    for (const std::size_t piece : {1u, 7u, 4096u}) {
      const auto parsed = parse(c.head, piece, limit);
      EXPECT_TRUE(parsed.starts_with("head(GET /") && parsed.ends_with(") end ")) << c.what << ", pieces of " << piece;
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
  for (const std::size_t piece : {1u, 4096u}) {
    const auto atBound = parseLines(withLines(100), piece);
    ASSERT_EQ(atBound.size(), 2u) << piece;
    EXPECT_EQ(atBound[0].head.headers.size(), 100u);
    EXPECT_EQ(atBound[0].head.headers[99], (std::pair<std::string, std::string>{"a", ""}));
    const auto past = parseLines(withLines(101), piece);
    ASSERT_EQ(past.size(), 1u) << piece;
    EXPECT_EQ(past[0].error, ConnectionError::requestHeadTooLarge);
  }
}

// The head's end is counted where it is: what follows it is the body, and then the next request.
TEST(HTTPParser, ABodyAndTheNextRequestFollowAHeadAtTheLimit) {
  const std::string head = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
  const std::string bytes = head + "abc" + "GET /b HTTP/1.1\r\n\r\n";
  for (const std::size_t piece : {1u, 5u, 1000u})
    EXPECT_EQ(parse(bytes, piece, head.size()), "head(POST /a) body(abc) end head(GET /b) end ") << piece;
}

// Requests sent back to back come out one at a time: the parser stops at the end of each and
// holds what follows, whatever comes meanwhile, until the next is let in.
TEST(HTTPParser, PipelinedRequestsComeOutOneAtATime) {
  const std::string first = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
  const std::string rest = "GET /b HTTP/1.1\r\n\r\nGET /c HTTP/1.1\r\n\r\n";
  HTTPParser parser(HTTPParser::Limits{});
  std::deque<InboundPart> parts;
  ASSERT_TRUE(parser.feed(first + rest, parts));
  EXPECT_EQ(describe(parts), "head(POST /a) body(abc) end ");
  EXPECT_TRUE(parser.paused());
  EXPECT_EQ(parser.held(), rest.size());

  const std::string later = "GET /d HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(parser.feed(later, parts)) << "bytes that come meanwhile are held";
  EXPECT_EQ(parts.size(), 3u);
  EXPECT_EQ(parser.held(), rest.size() + later.size());

  parts.clear();
  ASSERT_TRUE(parser.resume(parts));
  EXPECT_EQ(describe(parts), "head(GET /b) end ");
  parts.clear();
  ASSERT_TRUE(parser.resume(parts));
  EXPECT_EQ(describe(parts), "head(GET /c) end ");
  parts.clear();
  ASSERT_TRUE(parser.resume(parts));
  EXPECT_EQ(describe(parts), "head(GET /d) end ");
  EXPECT_EQ(parser.held(), 0u);
  parts.clear();
  ASSERT_TRUE(parser.resume(parts));
  EXPECT_TRUE(parts.empty());
  EXPECT_FALSE(parser.paused()) << "nothing more held: the next bytes are parsed as they come";
  ASSERT_TRUE(parser.feed("GET /e HTTP/1.1\r\n\r\n", parts));
  EXPECT_EQ(describe(parts), "head(GET /e) end ");
}

// A request line is bounded on its own, as common servers bound it: however it is cut, one of
// the limit's length parses, one byte more is refused, finished or not.
TEST(HTTPParser, TheRequestLineIsBounded) {
  constexpr std::size_t limit = 8'192;
  // "GET " + target + " HTTP/1.1": a request line of `length` bytes before its line end.
  const auto lineOf = [](std::size_t length) { return "GET /" + std::string(length - 14, 'q') + " HTTP/1.1"; };
  const struct {
    std::string what;
    std::string bytes;
    bool parses;
  } cases[] = {
      {"a line of the limit", lineOf(limit) + "\r\n\r\n", true},
      {"a byte more", lineOf(limit + 1) + "\r\n\r\n", false},
      {"a byte more, unfinished", lineOf(limit + 1).substr(0, limit + 1), false},
      {"a long method's worth of target", "GET /" + std::string(limit, 'q'), false},
      {"a short line and long headers", "GET / HTTP/1.1\r\nX: " + std::string(2 * limit, 'v') + "\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {1u, 7u, 65'536u}) {
      const auto parsed = parse(c.bytes, piece, HTTPParser::Limits{.maxRequestLine = limit});
      if (c.parses)
        EXPECT_TRUE(parsed.starts_with("head(GET /") && parsed.ends_with(") end ")) << c.what << ", pieces of " << piece;
      else
        EXPECT_EQ(parsed, tooLarge) << c.what << ", pieces of " << piece;
    }
  }
}

// Chunk lines carry their sizes and little else: extensions, padding and trailers are bounded
// in all for a body, however many chunks carry them.
TEST(HTTPParser, ChunkExtensionsAreBounded) {
  const auto chunked = [](const std::string& chunks) {
    return "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n";
  };
  std::string manySmall, manyExtended;
  for (int i = 0; i < 1000; ++i) manySmall += "1\r\nx\r\n";
  for (int i = 0; i < 100; ++i) manyExtended += "1;" + std::string(100, 'e') + "\r\nx\r\n";
  const struct {
    std::string what;
    std::string bytes;
    bool parses;
  } cases[] = {
      {"no extension", chunked("3\r\nabc\r\n"), true},
      {"an extension within the bound", chunked("3;" + std::string(3'000, 'e') + "=v\r\nabc\r\n"), true},
      {"one past it", chunked("3;" + std::string(5'000, 'e') + "\r\nabc\r\n"), false},
      {"many chunks each within it", chunked(manyExtended), false},
      {"many one-byte chunks", chunked(manySmall), true},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {1u, 1000u, 1'000'000u}) {
      const auto parsed = parse(c.bytes, piece, HTTPParser::Limits{.maxChunkExtensionBytes = 4'096});
      if (c.parses)
        EXPECT_TRUE(parsed.starts_with("head(PUT /c) body(") && parsed.ends_with(") end ")) << c.what << ", " << piece;
      else
        EXPECT_TRUE(parsed.starts_with("head(PUT /c) ") && parsed.ends_with(malformed)) << c.what << ", " << piece;
    }
  }
}

}  // namespace
}  // namespace velto
