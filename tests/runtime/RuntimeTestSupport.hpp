#pragma once

#include <exception>
#include <system_error>

#include <asio/error.hpp>

namespace velto::testing {

// True when `error` is the operation_aborted that a cancellation throws.
inline bool isAborted(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::system_error& thrown) {
    return thrown.code() == asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

}  // namespace velto::testing
