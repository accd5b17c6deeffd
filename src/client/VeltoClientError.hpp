#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto {

// The one error of the peer client. Each case has the text that screens show as it stands
// (`description()`, also `what()`); callers tell a cancelled send from a failed one by
// comparing with `VeltoClientError(VeltoClientError::cancelled)`.
class VeltoClientError : public std::exception {
 public:
  // In declaration order; `http` and `transport` carry a payload.
  enum Kind {
    http,
    transport,
    pinMismatch,
    declined,
    notReceiving,
    timedOut,
    unauthorized,
    cancelled,
    notSyncing,
    stale,
    gone,
    unsupported,
    invalidResponse,
  };

  // A case without a payload (`http` without a status reads "Error 0").
  explicit VeltoClientError(Kind kind);
  static VeltoClientError makeHTTP(int status, std::optional<std::string> message);
  static VeltoClientError makeTransport(std::string text);
  // A transport failure before anything reached the device: nothing answered at the address.
  // Equal to `makeTransport(text)`; only `isUnreachable()` tells them apart.
  static VeltoClientError unreachable(std::string text);
  // The error as it is, marked as one that came before the pinned handshake completed (a
  // reset, a close, a failed or timed-out connect or handshake): whatever answered there was
  // not shown to be the device.
  static VeltoClientError unreachable(VeltoClientError error);

  // The error for a reply whose status the operation does not accept: by status and the
  // "error" code of an error body (none when the body is not one).
  static VeltoClientError mapError(int status, std::string_view body);
  // Whatever a client operation caught, as the client's error: a VeltoClientError as it is, an
  // aborted wait (a cancelled task) as `cancelled`, anything else as `transport` with its text.
  static VeltoClientError from(std::exception_ptr error);

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  // Whether it was made by `unreachable`: the request reached no device that proved the id,
  // so another address may still be the device.
  bool isUnreachable() const { return unreachable_; }

  bool operator==(const VeltoClientError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && message_ == other.message_;
  }

 private:
  VeltoClientError(Kind kind, int status, std::optional<std::string> message);

  Kind kind_;
  int status_ = 0;
  // The HTTP error's code word, or the transport failure's text.
  std::optional<std::string> message_;
  std::string description_;
  bool unreachable_ = false;
};

// Whether an error ends a task because the task was cancelled: the client's `cancelled`, or
// Asio's operation_aborted from any other wait.
bool isCancellation(const std::exception_ptr& error);

}  // namespace velto
