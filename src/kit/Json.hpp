#pragma once

// JSON coding as every stored file and wire body of Velto uses it: members by their field
// names, absent optionals left out (never null), unknown members ignored, and a required
// member that is missing, null or of the wrong type failing the whole value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/Date.hpp"

namespace velto {

using Json = nlohmann::json;

namespace json {

// Compact text of a value; text that is not valid UTF-8 is repaired, never an error.
std::string encode(const Json& value);
// None for bytes that are not one JSON value. A number written with a fraction or an exponent
// becomes an integer when its value is exactly one within signed 64 bits (5.0, 5e0); every
// other such number stays a float.
std::optional<Json> parse(std::string_view text);

// The elements of one large array, handed over as they are read.
struct ArrayStream {
  std::string_view key;                       // the top-level object's member that holds the array
  std::function<void()> begin;                // an array at `key` starts (a later one of the same name wins)
  std::function<void(Json element)> element;  // its next element, whole
};
// Parses as parse() does, except that each array at the top-level member `stream.key` goes to
// `stream` element by element and is left empty in the value given back: a peer's long list is
// never held as a whole document.
std::optional<Json> parse(std::string_view text, const ArrayStream& stream);

// Readers of one member. `required*` fail (false) on a missing, null or mistyped member;
// `optional*` leave `out` empty for a missing or null member and fail only on a wrong type.
bool requiredString(const Json& object, std::string_view key, std::string& out);
bool optionalString(const Json& object, std::string_view key, std::optional<std::string>& out);
bool requiredInt64(const Json& object, std::string_view key, std::int64_t& out);
bool optionalInt64(const Json& object, std::string_view key, std::optional<std::int64_t>& out);
bool requiredBool(const Json& object, std::string_view key, bool& out);
bool optionalBool(const Json& object, std::string_view key, std::optional<bool>& out);
bool requiredDate(const Json& object, std::string_view key, Date& out);
inline Json toJSON(Date date) { return date.sinceReferenceDate; }

// A JSON number that is exactly an integer within signed 64 bits: as parse() reads them, 5.0
// counts and 4611686018427387905.5 does not.
std::optional<std::int64_t> asInt64(const Json& value);

template <class T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
}

// Decodes text with the type's `fromJSON(const Json&, T&) -> bool`; none on any failure.
template <class T>
std::optional<T> decode(std::string_view text) {
  const auto value = parse(text);
  if (!value) return std::nullopt;
  T out{};
  try {
    if (!fromJSON(*value, out)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace json
}  // namespace velto
