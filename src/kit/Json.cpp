#include "kit/Json.hpp"

#include <cmath>

namespace velto {
namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

}  // namespace

namespace json {

std::string encode(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse(std::string_view text) {
  auto value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> asInt64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 itself does not fit; every double below it that is integral does.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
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
