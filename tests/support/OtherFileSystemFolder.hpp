#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velto::testing {

// A fresh folder on another file system than `near` (a tmpfs under /dev/shm), so that a move
// from there has to copy; removed with everything in it. Empty where the machine has none.
class OtherFileSystemFolder {
 public:
  explicit OtherFileSystemFolder(const std::filesystem::path& near) {
    std::string pattern = "/dev/shm/velto-test-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || !::mkdtemp(pattern.data())) return;
    path_ = pattern;
    struct stat ours {}, theirs {};
    if (::stat(near.c_str(), &theirs) != 0 || ::stat(path_.c_str(), &ours) != 0 || ours.st_dev == theirs.st_dev) {
      std::filesystem::remove_all(path_);
      path_.clear();
    }
  }
  ~OtherFileSystemFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
  OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;

  bool exists() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velto::testing
