/*
 * Turns an error code's text into its HTTP status by searching a constant table, so "gone" gives
 * 410.
 */
#include "server/ErrorCode.hpp"

#include <array>
#include <utility>

namespace velto {

int ErrorCode::status(std::string_view code) {
  // A new code needs a row here and a larger count, or it answers 500.
  static constexpr std::array<std::pair<std::string_view, int>, 15> table{{
      {badRequest, 400},
      {lengthMismatch, 400},
      {unauthorized, 401},
      {notReceiving, 403},
      {declined, 403},
      {badProof, 403},
      {notSyncing, 403},
      {notFound, 404},
      {methodNotAllowed, 405},
      {timeout, 408},
      {alreadyUploaded, 409},
      {stale, 409},
      {gone, 410},
      {tooLarge, 413},
      {saveFailed, 500},
  }};
  for (const auto& [name, status] : table)
    if (name == code) return status;
  return 500;
}

}  // namespace velto
