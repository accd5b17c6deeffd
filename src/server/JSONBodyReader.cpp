/*
 * Reads a body through `readRequestBody` and turns a failure into a finished answer, so callers
 * handle either bytes or a refusal.
 */
#include "server/JSONBodyReader.hpp"

namespace velto {

asio::awaitable<std::variant<Bytes, RouteOutcomeError>> readJSONBody(const RequestContext& context, Inbound& inbound,
                                                                    std::int64_t max, const BodyShare* share,
                                                                    BodyBudget::Lease* lease) {
  auto read = co_await readRequestBody(context, inbound, max, share, lease);
  if (!read.error) co_return std::move(read.bytes);
  // A full budget is refused as a busy receiver refuses.
  if (read.error == BodyError::overBudget)
    co_return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::declined, false)};
  if (read.error == BodyError::tooLarge)
    co_return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::tooLarge, false)};
  // Any other error ends here. As in the answers above, `false` closes the connection, since part
  // of the body may still be unread.
  co_return RouteOutcomeError{ReceiverResponses::errorOutcome(ErrorCode::badRequest, false)};
}

}  // namespace velto
