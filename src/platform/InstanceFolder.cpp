#include "platform/InstanceFolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/FileLock.hpp"
#include "platform/Folders.hpp"
#include "platform/Hex.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

// Beside each owner's folder "<name>" lies "<name>.owner", locked by its owner. Claims and
// sweeps take the parent's lock first, so a sweep never sees a folder whose owner has made it
// but not yet locked its file.
constexpr std::string_view ownerSuffix = ".owner";

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code error = lastSystemError()) {
  throw fs::filesystem_error(what, path, error);
}

std::string randomName() {
  std::array<unsigned char, 12> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
    fail("no random name for a folder", {});
  return Hex::encode(random);
}

bool tryLock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Removes the folders of owners that are gone; the caller holds the parent's lock.
void sweep(const fs::path& parent, const std::string& own) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name == InstanceFolder::parentLockName || name == own || name == own + std::string(ownerSuffix)) continue;
    const bool isLock = name.size() > ownerSuffix.size() && name.ends_with(ownerSuffix);
    if (isLock) {
      const FileDescriptor lock(::open(entry.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
      // Held: the owner still runs. A lock file that cannot be opened is left alone too.
      if (!lock.isOpen() || !tryLock(lock.get())) continue;
      removeQuietly(parent / name.substr(0, name.size() - ownerSuffix.size()));
      ::unlink(entry.path().c_str());
      continue;
    }
    // A folder without its lock file was left by an owner that ended while it removed them.
    std::error_code ignored;
    if (!fs::exists(parent / (name + std::string(ownerSuffix)), ignored)) removeQuietly(entry.path());
  }
}

}  // namespace

InstanceFolder::InstanceFolder(fs::path path, fs::path lockFile, FileDescriptor lock)
    : path_(std::move(path)), lockFile_(std::move(lockFile)), lock_(std::move(lock)) {}

InstanceFolder InstanceFolder::claim(const fs::path& parent) {
  Folders::ensurePrivateFolder(parent);
  const FileLock parentLock(parent / parentLockName);
  if (!parentLock.held()) fail("cannot lock folder", parent);

  const std::string name = randomName();
  const fs::path lockFile = parent / (name + std::string(ownerSuffix));
  FileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.isOpen()) fail("cannot create lock file", lockFile);
  if (!tryLock(lock.get())) {
    const auto error = lastSystemError();
    ::unlink(lockFile.c_str());
    fail("cannot lock folder", lockFile, error);
  }
  const fs::path path = parent / name;
  if (::mkdir(path.c_str(), 0700) != 0) {
    const auto error = lastSystemError();
    ::unlink(lockFile.c_str());
    fail("cannot create folder", path, error);
  }
  sweep(parent, name);
  return InstanceFolder(path, lockFile, std::move(lock));
}

InstanceFolder::~InstanceFolder() {
  if (!lock_.isOpen()) return;  // moved from
  removeQuietly(path_);
  ::unlink(lockFile_.c_str());
}

}  // namespace velto
