#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "https/BodyBudget.hpp"
#include "https/ErrorCode.hpp"
#include "https/Inbound.hpp"
#include "https/RouteOutcome.hpp"
#include "kit/Json.hpp"
#include "platform/Bytes.hpp"

namespace velto {

// Why a request body could not be read.
enum class BodyError {
  tooLarge = 1,  // more bytes than the limit
  tooLong,
  tooShort,
  closed,      // the request or the connection ended first
  overBudget,  // the bodies of peers without a token hold their whole budget
};

const std::error_category& bodyErrorCategory();
inline std::error_code make_error_code(BodyError error) { return {static_cast<int>(error), bodyErrorCategory()}; }

// A body read whole, or why it was not.
struct BodyRead {
  Bytes bytes;
  std::error_code error;
};

// What one body may take: bytes of the budget that every body of its kind shares, as they
// arrive, within the share of its `holder` (the host of a peer that showed no token, within its
// /64; a paired device), and, when it has one, time until `deadline` for the whole body.
struct BodyShare {
  BodyBudget& budget;
  ShareHolder holder;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Collects the body of the current request, up to `max` bytes, in room that grows as the bytes
// arrive (never room for a length the peer announced). With a lease, the room is taken from
// the lease's budget, failing with `overBudget` when the budget has none, and the connection
// reads none of the body ahead beyond the next part, which the lease could not count.
asio::awaitable<BodyRead> readBody(Inbound& inbound, std::int64_t max, BodyBudget::Lease* lease = nullptr);
// Throws the body of the current request away; true when it ended within `limit` bytes.
asio::awaitable<bool> drain(Inbound& inbound, std::int64_t limit);

// The body read whole within `max` bytes, or the finished answer when it could not be read:
// 413 "too_large" or 400 "bad_request", both closing the connection. A body with a share
// (`lease` set, from `share`'s budget) that finds the budget full is answered 403 "declined",
// as a busy receiver answers, closing the connection, and one that outlasts its deadline
// loses it.
asio::awaitable<std::variant<Bytes, RouteOutcomeError>> readJSONBody(const RequestContext& context, Inbound& inbound,
                                                                    std::int64_t max, const BodyShare* share = nullptr,
                                                                    BodyBudget::Lease* lease = nullptr);

// A wire body read and decoded (by `decode`, when a type has a reader of its own); a body that
// is read whole but is not a T is answered 400 "bad_request" and leaves the connection open.
// The bytes of a body with a share count against its budget until they are decoded.
template <class T>
asio::awaitable<std::variant<T, RouteOutcomeError>> readJSON(
    const RequestContext& context, Inbound& inbound, std::int64_t max,
    std::optional<T> (*decode)(std::string_view) = json::decode<T>, const BodyShare* share = nullptr) {
  std::optional<BodyBudget::Lease> lease;
  if (share) lease.emplace(share->budget, share->holder);
  auto read = co_await readJSONBody(context, inbound, max, share, lease ? &*lease : nullptr);
  if (auto* failure = std::get_if<RouteOutcomeError>(&read)) co_return std::move(*failure);
  const auto& bytes = std::get<Bytes>(read);
  auto value = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!value) co_return RouteOutcomeError{RouteOutcome::error(ErrorCode::badRequest, true)};
  co_return std::move(*value);
}

}  // namespace velto

template <>
struct std::is_error_code_enum<velto::BodyError> : std::true_type {};
