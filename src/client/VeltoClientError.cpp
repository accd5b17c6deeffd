/*
 * Turns the ways a request can fail into one error type with a kind and a text to show. Replies
 * with an unwanted status come in through `mapError`, and caught exceptions through `from`, which
 * leaves an error that is already a VeltoClientError as it is. The text is composed once, at
 * construction, from the kind, status and message. Being unreachable is a separate mark that
 * changes neither kind nor text.
 */
#include "client/VeltoClientError.hpp"

#include <system_error>

#include <asio/error.hpp>

#include "kit/Json.hpp"
#include "kit/WireBodies.hpp"

namespace velto {
namespace {

std::string describe(VeltoClientError::Kind kind, int status, const std::optional<std::string>& message) {
  switch (kind) {
    case VeltoClientError::http:
      // Status 500 with the message "busy" gives "Error 500 (busy)"; without a message it is
      // "Error 500".
      return "Error " + std::to_string(status) + (message ? " (" + *message + ")" : "");
    case VeltoClientError::transport: return message.value_or("");
    case VeltoClientError::pinMismatch: return "This device's identity didn't match. Nothing was sent.";
    case VeltoClientError::declined: return "Declined";
    case VeltoClientError::notReceiving: return "Not receiving right now";
    case VeltoClientError::timedOut: return "No answer";
    case VeltoClientError::unauthorized: return "Not paired anymore";
    case VeltoClientError::cancelled: return "Cancelled";
    case VeltoClientError::notSyncing: return "Clipboard sync is off there";
    case VeltoClientError::stale: return "It already has something newer";
    case VeltoClientError::gone: return "That item isn't on its clipboard anymore";
    case VeltoClientError::unsupported: return "Update Velto there to sync the clipboard";
    case VeltoClientError::invalidResponse: return "Unexpected response";
  }
  // Reached only by a value that is none of the enumerators.
  return "Unexpected response";
}

}  // namespace

// `describe` reads the members, not the parameters, as `message` has been moved from by then.
// Members are initialized in the order of their declaration, so `description_` must stay declared
// after the other three.
VeltoClientError::VeltoClientError(Kind kind, int status, std::optional<std::string> message)
    : kind_(kind), status_(status), message_(std::move(message)), description_(describe(kind_, status_, message_)) {}

VeltoClientError::VeltoClientError(Kind kind) : VeltoClientError(kind, 0, std::nullopt) {}

VeltoClientError VeltoClientError::makeHTTP(int status, std::optional<std::string> message) {
  return VeltoClientError(http, status, std::move(message));
}

VeltoClientError VeltoClientError::makeTransport(std::string text) {
  return VeltoClientError(transport, 0, std::move(text));
}

VeltoClientError VeltoClientError::unreachable(std::string text) { return unreachable(makeTransport(std::move(text))); }

VeltoClientError VeltoClientError::unreachable(VeltoClientError error) {
  // Marks the copy received by value, so the caller's own error is untouched.
  error.unreachable_ = true;
  return error;
}

VeltoClientError VeltoClientError::mapError(int status, std::string_view body) {
  std::optional<std::string> code;
  // A body that doesn't decode, for instance one cut short, just leaves the code empty. An empty
  // code equals none of the strings below, so a bare 403 ends as "Error 403".
  if (const auto decoded = json::decode<ErrorResponse>(body)) code = decoded->error;
  switch (status) {
    case 401: return VeltoClientError(unauthorized);
    case 403:
      if (code == "declined") return VeltoClientError(declined);
      if (code == "not_receiving") return VeltoClientError(notReceiving);
      if (code == "not_syncing") return VeltoClientError(notSyncing);
      // An unknown code isn't lost: it leaves the switch and becomes the message of the HTTP
      // error.
      break;
    case 408: return VeltoClientError(timedOut);
    case 409:
      if (code == "stale") return VeltoClientError(stale);
      break;
    case 410: return VeltoClientError(gone);
    default: break;
  }
  return makeHTTP(status, std::move(code));
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. The handlers go
// from specific to general: std::system_error is itself a std::exception, so with those two
// swapped a cancelled operation would be reported as a transport failure.
VeltoClientError VeltoClientError::from(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const VeltoClientError& clientError) {
    return clientError;
  } catch (const std::system_error& systemError) {
    if (systemError.code() == asio::error::operation_aborted) return VeltoClientError(cancelled);
    return makeTransport(systemError.what());
  } catch (const std::exception& other) {
    return makeTransport(other.what());
  } catch (...) {
    return makeTransport("Something went wrong");
  }
}

// Recognizes a cancellation both before and after `from` has converted it: as asio's aborted
// operation or as the `cancelled` kind. Here too `error` must not be null.
bool isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const VeltoClientError& clientError) {
    return clientError.kind() == VeltoClientError::cancelled;
  } catch (const std::system_error& systemError) {
    return systemError.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace velto
