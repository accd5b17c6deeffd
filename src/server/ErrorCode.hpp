#pragma once

#include <string_view>

#include "kit/ProtocolLabels.hpp"

namespace velto {

// Every code that the receiver puts in an error answer's "error" member, with its status.
struct ErrorCode {
  static constexpr std::string_view badRequest = "bad_request";
  static constexpr std::string_view lengthMismatch = "length_mismatch";
  static constexpr std::string_view unauthorized = "unauthorized";
  static constexpr std::string_view notReceiving = "not_receiving";
  static constexpr std::string_view declined = "declined";
  static constexpr std::string_view badProof = ProtocolLabels::badProofError;
  static constexpr std::string_view notSyncing = "not_syncing";
  static constexpr std::string_view notFound = "not_found";
  static constexpr std::string_view methodNotAllowed = "method_not_allowed";
  static constexpr std::string_view timeout = "timeout";
  static constexpr std::string_view alreadyUploaded = "already_uploaded";
  static constexpr std::string_view stale = "stale";
  static constexpr std::string_view gone = "gone";
  static constexpr std::string_view tooLarge = "too_large";
  static constexpr std::string_view saveFailed = "save_failed";

  // The HTTP status that goes with a code; 500 for a code that is not one of the above.
  static int status(std::string_view code);
};

}  // namespace velto
