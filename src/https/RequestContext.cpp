/*
 * Answers questions about a parsed request from its header list and target, working each answer
 * out anew on every call. The body length goes by the first matching header, while the keep-alive
 * decision weighs every "Connection" header together.
 */
#include "https/RequestContext.hpp"

#include <charconv>
#include <limits>

#include "platform/Ascii.hpp"

namespace velto {
namespace {

// Whether a comma-separated header value lists the token, in any case.
bool listsToken(std::string_view value, std::string_view token) {
  while (true) {
    const auto comma = value.find(',');
    // Without a comma the count is npos, so the last or only item is compared whole.
    if (Ascii::equalsIgnoringCase(Ascii::trimmedBlanks(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (Ascii::equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

bool RequestHead::asksKeepAlive() const {
  bool close = false;
  bool keepAlive = false;
  for (const auto& [key, value] : headers) {
    if (!Ascii::equalsIgnoringCase(key, "Connection")) continue;
    close = close || listsToken(value, "close");
    keepAlive = keepAlive || listsToken(value, "keep-alive");
  }
  if (versionMajor == 1 && versionMinor == 1) return !close;
  if (versionMajor == 1 && versionMinor == 0) return keepAlive;
  // Any other version closes, whatever its headers say.
  return false;
}

std::string RequestContext::path() const {
  std::string_view rest = head.target;
  while (!rest.empty()) {
    const auto mark = rest.find('?');
    if (mark != 0) return std::string(rest.substr(0, mark));
    rest.remove_prefix(1);
  }
  return {};
}

std::optional<std::int64_t> RequestContext::contentLength() const {
  const auto value = head.header("Content-Length");
  // An empty value must leave here, since the sign check below reads the first character.
  if (!value || value->empty()) return std::nullopt;
  std::string_view text = *value;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse the magnitude as unsigned so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits too many for 64 bits end here as no length.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max + 1) return std::nullopt;
  // The magnitude 9223372036854775808 has no positive signed form to negate, so the minimum is
  // returned directly.
  if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

}  // namespace velto
