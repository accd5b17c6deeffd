#include "server/HTTPParser.hpp"

#include <llhttp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Text.hpp"
#include "server/ConnectionError.hpp"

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
  std::size_t maxHead = 0;
  std::size_t maxHeaderLines = 0;
  // Bytes of the current head so far (request line, header lines, separators and line ends
  // alike), and its header lines.
  std::size_t headBytes = 0;
  std::size_t headerLines = 0;
  // Inside a head: from its first byte to the end of its blank line.
  bool inHead = false;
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
    return headBytes > maxHead ? refuse(ConnectionError::requestHeadTooLarge) : 0;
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

HTTPParser::HTTPParser(std::size_t maxRequestHead, std::size_t maxHeaderLines) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.maxHead = maxRequestHead;
  s.maxHeaderLines = maxHeaderLines;
  llhttp_settings_init(&s.settings);
  s.settings.on_message_begin = [](llhttp_t* p) {
    auto& st = State::of(p);
    st.head = RequestHead{};
    st.lines.clear();
    st.headBytes = 0;
    st.headerLines = 0;
    st.inHead = true;
    st.counted = nullptr;
    return 0;
  };
  s.settings.on_method = [](llhttp_t* p, const char* at, std::size_t length) { return State::of(p).span(at, length); };
  s.settings.on_version = [](llhttp_t* p, const char* at, std::size_t length) { return State::of(p).span(at, length); };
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
    if (++st.headerLines > st.maxHeaderLines) return st.refuse(ConnectionError::requestHeadTooLarge);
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
  s.settings.on_body = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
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
  s.settings.on_message_complete = [](llhttp_t* p) {
    InboundPart part;
    part.kind = InboundPart::Kind::end;
    State::of(p).bodyLeft = 0;
    State::of(p).append(std::move(part));
    return 0;
  };
  llhttp_init(&s.parser, HTTP_REQUEST, &s.settings);
  s.parser.data = &s;
}

HTTPParser::~HTTPParser() = default;

bool HTTPParser::feed(std::string_view bytes, std::deque<InboundPart>& out) {
  auto& s = *state_;
  if (s.broken) return false;
  s.out = &out;
  s.bodyOpen = false;
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  // A head that goes on from earlier bytes goes on from the first of these.
  s.counted = s.inHead ? data : nullptr;
  while (true) {
    const auto result = llhttp_execute(&s.parser, data, size);
    if (result == HPE_OK) {
      // What is left of an unfinished head counts now, though no callback has named it yet.
      if (s.inHead && s.countTo(data + size) != 0) s.fail(ConnectionError::requestHeadTooLarge);
      break;
    }
    const char* resume = llhttp_get_error_pos(&s.parser);
    if (result == HPE_PAUSED && s.headEnded) {
      s.headEnded = false;
      s.inHead = false;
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
  s.out = nullptr;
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
