#pragma once

#include <pthread.h>

#include <cstddef>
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

// While it lives no thread can be started in the process: each asks for a stack larger than
// the address space, so that std::thread throws as it does when an address-space limit is
// spent (RLIMIT_AS, which sanitized builds cannot run under).
class NoNewThreads {
 public:
  NoNewThreads() {
    ::pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ::pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
    ::pthread_setattr_default_np(&huge);
    ::pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    ::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t saved_;
};

}  // namespace velto::testing
