#include "https/HTTPParser.hpp"

#include <llhttp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "https/ConnectionError.hpp"
#include "kit/Text.hpp"

namespace velto {
namespace {

// A header name is a token (RFC 9110): llhttp lets a space through, which no sender may put
// there and which peers' parsers disagree about.
bool isTokenCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

struct HTTPParser::State {
  llhttp_t parser{};
  llhttp_settings_t settings{};
  Limits limits;
  // Bytes of the current head so far (request line, header lines, separators and line ends
  // alike), and its header lines.
  std::size_t headBytes = 0;
  std::size_t headerLines = 0;
  // Inside a head: from its first byte to the end of its blank line; inside its request line.
  bool inHead = false;
  bool inRequestLine = false;
  // Inside a chunked body: the bytes of the current execution that were body, and the bytes
  // of the body so far that were not (chunk lines, their line ends, trailers), which may not
  // exceed the extension allowance beyond `chunkLineBytes` for each chunk.
  bool inChunkedBody = false;
  std::size_t bodySeen = 0;
  std::size_t framing = 0;
  std::size_t chunks = 0;
  // A request ended in the bytes being fed: the parser paused right after it. Until resumed,
  // the bytes after it are held here.
  bool messageEnded = false;
  bool paused = false;
  std::string held;
  // Where, in the bytes being fed, the head's bytes have been counted up to; none before the
  // head's first byte has been seen.
  const char* counted = nullptr;
  // A head ended in the bytes being fed: the parser paused right after its blank line.
  bool headEnded = false;
  RequestHead head;
  // The header lines of the head so far, each name and each value ended by a NUL (which a
  // header may not hold): no more than the bytes that came, until the head is whole.
  std::string lines;
  std::deque<InboundPart>* out = nullptr;
  // The buffer being fed, when the caller handed it over: a body chunk that is all of it is
  // moved into its part instead of copied.
  Bytes* given = nullptr;
  std::uint64_t bodyLeft = 0;
  bool bodyOpen = false;  // the last part appended by this feed is a body chunk that may grow
  bool broken = false;
  // Why a callback stopped the parser, if one did: the head grew too large, or it is malformed.
  std::optional<ConnectionError> refusal;

  static State& of(llhttp_t* parser) { return *static_cast<State*>(parser->data); }

  // Counts the head's bytes up to `end` (in the bytes being fed), whatever they are;
  // refuses a head that grows past the limit.
  int countTo(const char* end) {
    if (!counted) counted = end;
    headBytes += static_cast<std::size_t>(end - counted);
    counted = end;
    const bool tooLarge = headBytes > limits.maxRequestHead || (inRequestLine && headBytes > limits.maxRequestLine);
    return tooLarge ? refuse(ConnectionError::requestHeadTooLarge) : 0;
  }
  // A piece of the head that a callback names: everything before it is counted too.
  int span(const char* at, std::size_t length) {
    if (!counted) counted = at;
    return countTo(at + length);
  }
  int refuse(ConnectionError reason) {
    refusal = reason;
    return -1;
  }

  void append(InboundPart part) {
    bodyOpen = false;
    out->push_back(std::move(part));
  }

  // The head is whole: it becomes its part.
  void finishHead() {
    head.method = llhttp_method_name(static_cast<llhttp_method_t>(llhttp_get_method(&parser)));
    head.versionMajor = llhttp_get_http_major(&parser);
    head.versionMinor = llhttp_get_http_minor(&parser);
    head.target = Text::repairUTF8(head.target);
    head.headers.reserve(headerLines);
    for (std::string_view rest = lines; !rest.empty();) {
      const auto nameEnd = rest.find('\0');
      const auto valueEnd = rest.find('\0', nameEnd + 1);
      head.headers.emplace_back(std::string(rest.substr(0, nameEnd)),
                                Text::repairUTF8(rest.substr(nameEnd + 1, valueEnd - nameEnd - 1)));
      rest.remove_prefix(valueEnd + 1);
    }
    lines.clear();
    lines.shrink_to_fit();
    const bool announced = (parser.flags & F_CONTENT_LENGTH) != 0 && (parser.flags & F_CHUNKED) == 0;
    bodyLeft = announced ? parser.content_length : 0;
    inChunkedBody = (parser.flags & F_CHUNKED) != 0;
    framing = 0;
    chunks = 0;
    InboundPart part;
    part.kind = InboundPart::Kind::head;
    part.head = std::move(head);
    head = RequestHead{};
    append(std::move(part));
  }

  void fail(ConnectionError reason) {
    broken = true;
    bodyLeft = 0;
    InboundPart part;
    part.kind = InboundPart::Kind::failed;
    part.error = reason;
    append(std::move(part));
  }
};

HTTPParser::HTTPParser(Limits limits) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.limits = limits;
  llhttp_settings_init(&s.settings);
  s.settings.on_message_begin = [](llhttp_t* p) {
    auto& st = State::of(p);
    st.head = RequestHead{};
    st.lines.clear();
    st.headBytes = 0;
    st.headerLines = 0;
    st.inHead = true;
    st.inRequestLine = true;
    st.counted = nullptr;
    return 0;
  };
  s.settings.on_method = [](llhttp_t* p, const char* at, std::size_t length) { return State::of(p).span(at, length); };
  s.settings.on_version = [](llhttp_t* p, const char* at, std::size_t length) { return State::of(p).span(at, length); };
  s.settings.on_version_complete = [](llhttp_t* p) {
    State::of(p).inRequestLine = false;
    return 0;
  };
  s.settings.on_url = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    if (const int refused = st.span(at, length)) return refused;
    st.head.target.append(at, length);
    return 0;
  };
  s.settings.on_header_field = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    for (std::size_t i = 0; i < length; ++i)
      if (!isTokenCharacter(static_cast<unsigned char>(at[i]))) return st.refuse(ConnectionError::malformedRequest);
    if (const int refused = st.span(at, length)) return refused;
    st.lines.append(at, length);
    return 0;
  };
  s.settings.on_header_field_complete = [](llhttp_t* p) {
    State::of(p).lines.push_back('\0');
    return 0;
  };
  s.settings.on_header_value = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    if (const int refused = st.span(at, length)) return refused;
    st.lines.append(at, length);
    return 0;
  };
  s.settings.on_header_value_complete = [](llhttp_t* p) {
    auto& st = State::of(p);
    // However few bytes each line holds, a head of many lines is a list of many entries.
    if (++st.headerLines > st.limits.maxHeaderLines) return st.refuse(ConnectionError::requestHeadTooLarge);
    // The whitespace around a field value is not part of it (the NUL after the name stops this).
    while (st.lines.back() == ' ' || st.lines.back() == '\t') st.lines.pop_back();
    st.lines.push_back('\0');
    return 0;
  };
  // The parser stops right after the blank line, so that its last bytes are counted where
  // they are, before the head is let through.
  s.settings.on_headers_complete = [](llhttp_t* p) {
    State::of(p).headEnded = true;
    return static_cast<int>(HPE_PAUSED);
  };
  s.settings.on_chunk_header = [](llhttp_t* p) {
    ++State::of(p).chunks;
    return 0;
  };
  s.settings.on_body = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    st.bodySeen += length;
    st.bodyLeft -= std::min<std::uint64_t>(st.bodyLeft, length);
    if (st.given && !st.bodyOpen && length == st.given->size() &&
        at == reinterpret_cast<const char*>(st.given->data())) {
      InboundPart part;
      part.kind = InboundPart::Kind::body;
      part.body = std::move(*st.given);
      st.given = nullptr;
      st.append(std::move(part));
      st.bodyOpen = true;
      return 0;
    }
    if (st.bodyOpen) {
      auto& body = st.out->back().body;
      body.insert(body.end(), at, at + length);
      return 0;
    }
    InboundPart part;
    part.kind = InboundPart::Kind::body;
    part.body.assign(at, at + length);
    st.append(std::move(part));
    st.bodyOpen = true;
    return 0;
  };
  // The parser stops after each request: the next is let in once this one has been answered.
  s.settings.on_message_complete = [](llhttp_t* p) {
    auto& st = State::of(p);
    InboundPart part;
    part.kind = InboundPart::Kind::end;
    st.bodyLeft = 0;
    st.append(std::move(part));
    st.messageEnded = true;
    return static_cast<int>(HPE_PAUSED);
  };
  llhttp_init(&s.parser, HTTP_REQUEST, &s.settings);
  s.parser.data = &s;
}

HTTPParser::~HTTPParser() = default;

bool HTTPParser::feed(std::string_view bytes, std::deque<InboundPart>& out) {
  auto& s = *state_;
  if (s.broken) return false;
  if (s.paused) {
    s.held.append(bytes);
    return true;
  }
  s.out = &out;
  s.bodyOpen = false;
  const bool parsed = execute(bytes);
  s.out = nullptr;
  return parsed;
}

bool HTTPParser::resume(std::deque<InboundPart>& out) {
  auto& s = *state_;
  if (s.broken) return false;
  if (!s.paused) return true;
  s.paused = false;
  llhttp_resume(&s.parser);
  // Parsed from a copy of its own: what is left after the next request is held again.
  const std::string held = std::exchange(s.held, {});
  return feed(held, out);
}

bool HTTPParser::paused() const { return state_->paused; }

std::size_t HTTPParser::held() const { return state_->held.size(); }

bool HTTPParser::execute(std::string_view bytes) {
  auto& s = *state_;
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  // A head that goes on from earlier bytes goes on from the first of these.
  s.counted = s.inHead ? data : nullptr;
  while (true) {
    const bool chunked = s.inChunkedBody;
    s.bodySeen = 0;
    const auto result = llhttp_execute(&s.parser, data, size);
    const char* resume = result == HPE_OK ? data + size : llhttp_get_error_pos(&s.parser);
    if (chunked && result != HPE_OK && result != HPE_PAUSED) resume = data;  // a failure: nothing to count
    if (chunked) {
      // Chunk lines may carry extensions and padding that no body needs: each may have a
      // size line's worth, and the body the allowance beyond that in all.
      constexpr std::size_t chunkLineBytes = 40;
      s.framing += static_cast<std::size_t>(resume - data) - s.bodySeen;
      if (s.framing > s.limits.maxChunkExtensionBytes + chunkLineBytes * (s.chunks + 1)) {
        s.fail(ConnectionError::malformedRequest);
        break;
      }
    }
    if (result == HPE_OK) {
      // What is left of an unfinished head counts now, though no callback has named it yet.
      if (s.inHead && s.countTo(data + size) != 0) s.fail(ConnectionError::requestHeadTooLarge);
      break;
    }
    if (result == HPE_PAUSED && s.messageEnded) {
      s.messageEnded = false;
      s.inChunkedBody = false;
      s.paused = true;
      s.held.assign(resume, data + size);
      break;
    }
    if (result == HPE_PAUSED && s.headEnded) {
      s.headEnded = false;
      s.inHead = false;
      s.inRequestLine = false;
      if (s.countTo(resume) != 0) {
        s.fail(ConnectionError::requestHeadTooLarge);
        break;
      }
      s.finishHead();
      llhttp_resume(&s.parser);
    } else if (result == HPE_PAUSED_UPGRADE) {
      // No protocol upgrade: whatever follows is read as the next request.
      llhttp_resume_after_upgrade(&s.parser);
    } else {
      s.fail(s.refusal.value_or(ConnectionError::malformedRequest));
      break;
    }
    size -= static_cast<std::size_t>(resume - data);
    data = resume;
  }
  return !s.broken;
}

bool HTTPParser::feed(Bytes&& bytes, std::deque<InboundPart>& out) {
  auto& s = *state_;
  s.given = &bytes;
  // A moved buffer keeps its storage, so the bytes stay where the parser reads them.
  const bool parsed = feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
  s.given = nullptr;
  return parsed;
}

std::uint64_t HTTPParser::bodyBytesAwaited() const { return state_->bodyLeft; }

}  // namespace velto
