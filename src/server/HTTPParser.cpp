#include "server/HTTPParser.hpp"

#include <llhttp.h>

#include <algorithm>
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
  std::size_t headBytes = 0;
  RequestHead head;
  std::string field;
  std::string value;
  std::deque<InboundPart>* out = nullptr;
  // The buffer being fed, when the caller handed it over: a body chunk that is all of it is
  // moved into its part instead of copied.
  Bytes* given = nullptr;
  std::uint64_t bodyLeft = 0;
  bool bodyOpen = false;  // the last part appended by this feed is a body chunk that may grow
  bool broken = false;
  // Why a callback stopped the parser: the head grew too large, or it is malformed.
  ConnectionError refusal = ConnectionError::requestHeadTooLarge;

  static State& of(llhttp_t* parser) { return *static_cast<State*>(parser->data); }

  // Counts head bytes; refuses a head that grows past the limit.
  int grow(std::size_t length) {
    headBytes += length;
    return headBytes > maxHead ? refuse(ConnectionError::requestHeadTooLarge) : 0;
  }
  int refuse(ConnectionError reason) {
    refusal = reason;
    return -1;
  }

  void append(InboundPart part) {
    bodyOpen = false;
    out->push_back(std::move(part));
  }
};

HTTPParser::HTTPParser(std::size_t maxRequestHead) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.maxHead = maxRequestHead;
  llhttp_settings_init(&s.settings);
  s.settings.on_message_begin = [](llhttp_t* p) {
    auto& st = State::of(p);
    st.head = RequestHead{};
    st.headBytes = 0;
    return 0;
  };
  s.settings.on_url = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    st.head.target.append(at, length);
    return st.grow(length);
  };
  s.settings.on_header_field = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    // A name may come in several pieces: its line's ": " and line break count once.
    const std::size_t separators = st.field.empty() ? 4 : 0;
    for (std::size_t i = 0; i < length; ++i)
      if (!isTokenCharacter(static_cast<unsigned char>(at[i]))) return st.refuse(ConnectionError::malformedRequest);
    st.field.append(at, length);
    return st.grow(length + separators);
  };
  s.settings.on_header_value = [](llhttp_t* p, const char* at, std::size_t length) {
    auto& st = State::of(p);
    st.value.append(at, length);
    return st.grow(length);
  };
  s.settings.on_header_value_complete = [](llhttp_t* p) {
    auto& st = State::of(p);
    // The whitespace around a field value is not part of it.
    while (!st.value.empty() && (st.value.back() == ' ' || st.value.back() == '\t')) st.value.pop_back();
    st.head.headers.emplace_back(std::move(st.field), Text::repairUTF8(st.value));
    st.field.clear();
    st.value.clear();
    return 0;
  };
  s.settings.on_headers_complete = [](llhttp_t* p) {
    auto& st = State::of(p);
    st.head.method = llhttp_method_name(static_cast<llhttp_method_t>(llhttp_get_method(p)));
    st.head.versionMajor = llhttp_get_http_major(p);
    st.head.versionMinor = llhttp_get_http_minor(p);
    st.head.target = Text::repairUTF8(st.head.target);
    const bool announced = (p->flags & F_CONTENT_LENGTH) != 0 && (p->flags & F_CHUNKED) == 0;
    st.bodyLeft = announced ? p->content_length : 0;
    InboundPart part;
    part.kind = InboundPart::Kind::head;
    part.head = std::move(st.head);
    st.append(std::move(part));
    return 0;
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
  while (true) {
    const auto result = llhttp_execute(&s.parser, data, size);
    if (result == HPE_OK) break;
    if (result == HPE_PAUSED_UPGRADE) {
      // No protocol upgrade: whatever follows is read as the next request.
      const char* resume = llhttp_get_error_pos(&s.parser);
      llhttp_resume_after_upgrade(&s.parser);
      size -= static_cast<std::size_t>(resume - data);
      data = resume;
      continue;
    }
    s.broken = true;
    s.bodyLeft = 0;
    InboundPart part;
    part.kind = InboundPart::Kind::failed;
    part.error = result == HPE_USER ? s.refusal : ConnectionError::malformedRequest;
    s.append(std::move(part));
    break;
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
