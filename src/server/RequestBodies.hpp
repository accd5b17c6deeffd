#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "kit/Json.hpp"
#include "platform/Bytes.hpp"
#include "server/Inbound.hpp"
#include "server/ErrorCode.hpp"
#include "server/RouteOutcome.hpp"

namespace velto {

// Why a request body could not be read.
enum class BodyError {
  tooLarge = 1,  // more bytes than the limit
  tooLong,
  tooShort,
  closed,  // the request or the connection ended first
};

const std::error_category& bodyErrorCategory();
inline std::error_code make_error_code(BodyError error) { return {static_cast<int>(error), bodyErrorCategory()}; }

// A body read whole, or why it was not.
struct BodyRead {
  Bytes bytes;
  std::error_code error;
};

// Collects the body of the current request, up to `max` bytes, in room made for `announced`
// bytes at once (a body's length as its head gives it, when it does).
asio::awaitable<BodyRead> readBody(Inbound& inbound, std::int64_t max, std::optional<std::int64_t> announced = {});
// Throws the body of the current request away; true when it ended within `limit` bytes.
asio::awaitable<bool> drain(Inbound& inbound, std::int64_t limit);

// The body read whole within `max` bytes, or the finished answer when it could not be read:
// 413 "too_large" or 400 "bad_request", both closing the connection.
asio::awaitable<std::variant<Bytes, RouteOutcomeError>> readJSONBody(const RequestContext& context, Inbound& inbound,
                                                                    std::int64_t max);

// A wire body read and decoded (by `decode`, when a type has a reader of its own); a body that
// is read whole but is not a T is answered 400 "bad_request" and leaves the connection open.
template <class T>
asio::awaitable<std::variant<T, RouteOutcomeError>> readJSON(
    const RequestContext& context, Inbound& inbound, std::int64_t max,
    std::optional<T> (*decode)(std::string_view) = json::decode<T>) {
  auto read = co_await readJSONBody(context, inbound, max);
  if (auto* failure = std::get_if<RouteOutcomeError>(&read)) co_return std::move(*failure);
  const auto& bytes = std::get<Bytes>(read);
  auto value = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!value) co_return RouteOutcomeError{RouteOutcome::error(ErrorCode::badRequest, true)};
  co_return std::move(*value);
}

}  // namespace velto

template <>
struct std::is_error_code_enum<velto::BodyError> : std::true_type {};
