#include "kit/Json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace velto {
namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

// The value of a JSON number's text when it is exactly an integer within signed 64 bits, such
// as "5.0", "5e0" or "50e-1"; none for a fraction or a value out of range. Computed on the
// digits, never through a double, which would round "4611686018427387905.5" to an integer and
// "-9223372036854775809" into range.
std::optional<std::int64_t> exactInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::string digits;
  std::int64_t exponent = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits.push_back(text[i]);
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, --exponent) digits.push_back(text[i]);
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 100'000);  // far beyond any 64-bit integer
    exponent += negativeExponent ? -value : value;
  }
  if (i != text.size()) return std::nullopt;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return 0;
  while (exponent < 0 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0 || static_cast<std::int64_t>(digits.size()) + exponent > 19) return std::nullopt;
  digits.append(static_cast<std::size_t>(exponent), '0');
  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  if (digits.size() == limit.size() && digits > limit) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

// nlohmann's reader builds each string a character at a time in a buffer that doubles, and
// keeps the token's raw characters beside it for its error messages: a string of 14 MB costs
// three times its size, more while a buffer doubles. A string literal at least this long is
// read out of the text by us instead, into a string of its own sized once, and the parser sees
// a short stand-in.
constexpr std::size_t liftedLiteralBytes = 4'096;
// A stand-in is this, then the number of the string it stands for. No string of the text
// itself starts with it: its literal would begin with "\u0000", and a text with such a literal
// is read whole by nlohmann's reader.
constexpr char standInMark = '\0';

// The value of a string literal's content that holds only printable ASCII and the escapes of
// two characters; none for anything else, which nlohmann's reader reads (and judges).
std::optional<std::string> plainValue(std::string_view content) {
  std::string value;
  value.reserve(content.size());
  std::size_t start = 0;
  while (start < content.size()) {
    const auto escape = std::min(content.find('\\', start), content.size());
    const auto run = content.substr(start, escape - start);
    if (!std::all_of(run.begin(), run.end(), [](char c) { return c >= 0x20 && c <= 0x7e; })) return std::nullopt;
    value.append(run);
    if (escape == content.size()) break;
    if (escape + 1 == content.size()) return std::nullopt;
    switch (content[escape + 1]) {
      case '"': value.push_back('"'); break;
      case '\\': value.push_back('\\'); break;
      case '/': value.push_back('/'); break;
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      default: return std::nullopt;
    }
    start = escape + 2;
  }
  return value;
}

// A text with its long string literals read out: `skeleton` is the text with a stand-in for
// each, `values` what they hold. Both empty when the text is best parsed as it is.
struct LiftedText {
  std::string skeleton;
  std::vector<std::string> values;
};

LiftedText liftLongStrings(std::string_view text) {
  LiftedText out;
  std::size_t copied = 0;  // the text before this is in the skeleton
  bool markedLiteral = false;
  for (auto quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    auto end = quote + 1;
    while (end < text.size() && text[end] != '"') {
      end = text.find_first_of("\"\\", end);
      if (end == std::string_view::npos) return {};  // unterminated: the reader will say so
      if (text[end] == '\\') end += 2;
    }
    if (end >= text.size()) return {};
    const auto content = text.substr(quote + 1, end - quote - 1);
    std::optional<std::string> value;
    if (content.size() >= liftedLiteralBytes) value = plainValue(content);
    if (value) {
      out.skeleton.append(text.substr(copied, quote + 1 - copied));
      out.skeleton += "\\u0000";
      out.skeleton += std::to_string(out.values.size());
      out.values.push_back(std::move(*value));
      copied = end;
    } else if (content.starts_with("\\u0000")) {
      markedLiteral = true;
    }
    quote = end;
  }
  if (out.values.empty() || markedLiteral) return {};
  out.skeleton.append(text.substr(copied));
  return out;
}

// Builds the value as nlohmann's own parser does, except for numbers with a fraction or an
// exponent: one that is exactly a 64-bit integer becomes that integer, and every other one
// stays a float, which no integer member accepts. Given a stream, the elements of an array at
// the top-level member it names are handed over one by one instead of kept. Stand-ins of
// `lifted` strings become the strings they stand for.
class ExactNumbers {
 public:
  ExactNumbers(const json::ArrayStream* stream, std::vector<std::string>& lifted) : stream_(stream), lifted_(lifted) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    if (const auto integer = exactInteger(text)) return put(*integer);
    return put(value);
  }
  bool string(std::string& value) {
    if (!restore(value)) return false;
    return put(std::move(value));
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& name) {
    if (!restore(name)) return false;
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool complete() const { return started_ && open_.empty(); }
  Json take() { return std::move(root_); }

 private:
  bool restore(std::string& value) {
    if (lifted_.empty() || value.empty() || value.front() != standInMark) return true;
    std::size_t index = 0;
    const auto* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data() + 1, end, index);
    if (error != std::errc() || stop != end || index >= lifted_.size()) return false;
    value = std::move(lifted_[index]);
    return true;
  }
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      started_ = true;
      return &root_;
    }
    Json& container = *open_.back();
    if (&container == &streamed_) {
      element_ = std::move(value);
      if (!element_.is_structured()) hand();  // a scalar is whole at once; a container when it closes
      return &element_;
    }
    if (stream_ && open_.size() == 1 && container.is_object() && value.is_array() && key_ == stream_->key) {
      container[key_] = Json::array();  // stays empty: its elements go to the stream
      stream_->begin();
      return &streamed_;
    }
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& slot = container[key_];  // a later member of the same name wins, as in nlohmann's parser
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    if (!open_.empty() && open_.back() == &streamed_) hand();
    return true;
  }
  void hand() {
    stream_->element(std::move(element_));
    element_ = nullptr;
  }

  Json root_;
  bool started_ = false;
  std::vector<Json*> open_;
  std::string key_;
  const json::ArrayStream* stream_;
  std::vector<std::string>& lifted_;
  Json streamed_ = Json::array();  // stands for the streamed array among the open containers; never filled
  Json element_;                   // the streamed array's element being read
};

std::optional<Json> parseLifting(std::string_view text, const json::ArrayStream* stream) {
  auto lifted = liftLongStrings(text);
  if (!lifted.values.empty()) text = lifted.skeleton;
  ExactNumbers builder(stream, lifted.values);
  if (!Json::sax_parse(text.begin(), text.end(), &builder) || !builder.complete()) return std::nullopt;
  return builder.take();
}

}  // namespace

namespace json {

std::string encode(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse(std::string_view text) { return parseLifting(text, nullptr); }

std::optional<Json> parse(std::string_view text, const ArrayStream& stream) { return parseLifting(text, &stream); }

std::optional<std::int64_t> asInt64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // parse() keeps a number as a float only when it is no exact 64-bit integer.
  return std::nullopt;
}

bool requiredString(const Json& object, std::string_view key, std::string& out) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool optionalString(const Json& object, std::string_view key, std::optional<std::string>& out) {
  out.reset();
  const Json* value = member(object, key);
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool requiredInt64(const Json& object, std::string_view key, std::int64_t& out) {
  const Json* value = member(object, key);
  if (!value) return false;
  const auto number = asInt64(*value);
  if (!number) return false;
  out = *number;
  return true;
}

bool optionalInt64(const Json& object, std::string_view key, std::optional<std::int64_t>& out) {
  out.reset();
  const Json* value = member(object, key);
  if (!value || value->is_null()) return true;
  out = asInt64(*value);
  return out.has_value();
}

bool requiredBool(const Json& object, std::string_view key, bool& out) {
  const Json* value = member(object, key);
  if (!value || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

bool optionalBool(const Json& object, std::string_view key, std::optional<bool>& out) {
  out.reset();
  const Json* value = member(object, key);
  if (!value || value->is_null()) return true;
  if (!value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

bool requiredDate(const Json& object, std::string_view key, Date& out) {
  const Json* value = member(object, key);
  if (!value || !value->is_number()) return false;
  const double seconds = value->get<double>();
  if (!std::isfinite(seconds)) return false;
  out = Date{seconds};
  return true;
}

}  // namespace json
}  // namespace velto
