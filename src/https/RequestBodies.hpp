#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

#include <asio/awaitable.hpp>

#include "https/BodyBudget.hpp"
#include "https/Inbound.hpp"
#include "https/RequestContext.hpp"
#include "platform/Bytes.hpp"

namespace velto {

// Why a request body could not be read.
enum class BodyError {
  tooLarge = 1,  // more bytes than the limit, read or announced
  tooLong,
  tooShort,
  closed,      // the request or the connection ended first
  overBudget,  // the budget that the body draws on is full
};

const std::error_category& bodyErrorCategory();
inline std::error_code make_error_code(BodyError error) { return {static_cast<int>(error), bodyErrorCategory()}; }

// A body read whole, or why it was not.
struct BodyRead {
  Bytes bytes;
  std::error_code error;
};

// What one body may take: bytes of the budget that every body of its kind shares, as they
// arrive, within the share of its `holder` (a host within its /64, or an authenticated peer),
// and, when it has one, time until `deadline` for the whole body.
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

// The body of the current request read whole within `max` bytes, as `readBody` reads it; one
// whose announced length is over `max` fails with `tooLarge`, unread. A body with a share
// (`lease` set, from `share`'s budget) that finds the budget full fails with `overBudget`,
// unread, counted as a refusal of its holder, and one that outlasts its deadline loses the
// connection.
asio::awaitable<BodyRead> readRequestBody(const RequestContext& context, Inbound& inbound, std::int64_t max,
                                          const BodyShare* share = nullptr, BodyBudget::Lease* lease = nullptr);

}  // namespace velto

template <>
struct std::is_error_code_enum<velto::BodyError> : std::true_type {};
