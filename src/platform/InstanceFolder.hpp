#pragma once

#include <filesystem>
#include <string_view>

#include "platform/FileDescriptor.hpp"

namespace velto {

// A folder that belongs to one running owner (a receiver's partial uploads, copies waiting to
// be sent, a clipboard cache) inside a parent that every Velto process of the user shares,
// such as $XDG_CACHE_HOME/velto/VeltoIncoming.
//
// Each owner gets a sub-folder of its own, with a lock file beside it that the owner holds for
// as long as the object lives; the kernel lets go of the lock when the process ends, however
// it ends. Claiming a folder removes every sibling whose lock is free (its owner is gone) and
// never touches one whose owner still runs. The parent is made private (mode 0700) and is
// never used through a symbolic link.
class InstanceFolder {
 public:
  // The file in the parent whose flock every claim holds while it looks at the siblings (a
  // claim waits while another owner's claim holds it).
  static constexpr std::string_view parentLockName = ".lock";

  // Throws std::filesystem::filesystem_error when the parent cannot be used or the folder
  // cannot be made.
  static InstanceFolder claim(const std::filesystem::path& parent);

  InstanceFolder(InstanceFolder&&) noexcept = default;
  InstanceFolder& operator=(InstanceFolder&&) noexcept = delete;
  InstanceFolder(const InstanceFolder&) = delete;
  InstanceFolder& operator=(const InstanceFolder&) = delete;
  // Removes the folder with everything in it, then lets go of the claim.
  ~InstanceFolder();

  // The owner's own folder. It may be emptied or removed and made again while it is claimed.
  const std::filesystem::path& path() const { return path_; }

 private:
  InstanceFolder(std::filesystem::path path, std::filesystem::path lockFile, FileDescriptor lock);

  std::filesystem::path path_;
  std::filesystem::path lockFile_;
  FileDescriptor lock_;
};

}  // namespace velto
