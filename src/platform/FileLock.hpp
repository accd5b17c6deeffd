#pragma once

#include <filesystem>

#include "platform/FileDescriptor.hpp"

namespace velto {

// An exclusive advisory lock (flock) on a lock file, held for the object's lifetime. It
// serialises writers across processes and across threads: each lock opens the file anew,
// so two locks on the same file exclude each other even inside one process.
class FileLock {
 public:
  // Blocks until the lock is held. When the lock file cannot be opened the lock is not held
  // (see `held`); callers go on, since the write that follows will fail the same way.
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return file_.isOpen(); }

 private:
  FileDescriptor file_;  // closing it releases the lock
};

}  // namespace velto
