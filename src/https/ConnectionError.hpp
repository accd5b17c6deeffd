#pragma once

#include <system_error>

namespace velto {

// Why a connection's request stream failed on the receiver's side.
enum class ConnectionError {
  malformedRequest = 1,  // what arrived is not HTTP/1.x
  requestHeadTooLarge,   // a request head longer than the receiver takes
  idleTimeout,           // the peer stayed silent too long
};

const std::error_category& connectionErrorCategory();

inline std::error_code make_error_code(ConnectionError error) {
  return {static_cast<int>(error), connectionErrorCategory()};
}

}  // namespace velto

template <>
struct std::is_error_code_enum<velto::ConnectionError> : std::true_type {};
