#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "https/BodyBudget.hpp"
#include "https/Inbound.hpp"
#include "https/RequestBodies.hpp"
#include "https/RequestContext.hpp"
#include "https/RouteOutcome.hpp"
#include "kit/Json.hpp"
#include "platform/Bytes.hpp"
#include "server/ErrorCode.hpp"
#include "server/ReceiverResponses.hpp"

namespace velto {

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
  if (!value) co_return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::badRequest, true)};
  co_return std::move(*value);
}

}  // namespace velto
