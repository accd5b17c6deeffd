/*
 * Takes the lock on a newly opened descriptor, waiting again whenever a signal interrupts the
 * wait.
 */
#include "platform/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace velto {

FileLock::FileLock(const std::filesystem::path& lockFile)
    : file_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  if (!file_.isOpen()) return;
  while (::flock(file_.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // With the descriptor closed, `held` reports false.
    file_.reset();
    return;
  }
}

FileLock::~FileLock() = default;

}  // namespace velto
