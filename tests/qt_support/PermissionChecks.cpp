/*
 * Lowers the worker thread's effective capabilities before running the work, and carries any
 * exception back to the caller.
 */
#include "PermissionChecks.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace velto::testing {

void withoutPermissionOverride(const std::function<void()>& work) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      // Process ID 0 means the calling thread.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
      if (::syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
      // Clearing effective bits needs no privilege, so this also succeeds for ordinary users.
      for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
      if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
      work();
    } catch (...) {
      // An exception leaving the thread function would terminate the process.
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace velto::testing
