#include "platform/FileSecretStore.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/FileDescriptor.hpp"
#include "platform/Folders.hpp"
#include "platform/Hex.hpp"

namespace velto {
namespace {

constexpr const char* kLockName = ".lock";  // file names of keys never start with "."

// A failed step, carried with its errno to the operation's boundary.
struct StepFailure {
  int error;
};

[[noreturn]] void fail(int error = errno) { throw StepFailure{error != 0 ? error : EIO}; }

// Opens a folder without following a symbolic link in its last component and makes sure
// that this user owns it; `restrict` also takes away every other user's access.
FileDescriptor openFolder(int parent, const char* name, bool restrict) {
  FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) fail();
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) fail();
  if (info.st_uid != ::geteuid()) fail(EACCES);
  if (restrict && (info.st_mode & 0777) != 0700 && ::fchmod(folder.get(), 0700) != 0) fail();
  return folder;
}

// The service's folder as it is; fails with ENOENT when it or the root does not exist.
FileDescriptor existingFolder(const std::filesystem::path& root, const std::string& service) {
  const FileDescriptor rootFolder = openFolder(AT_FDCWD, root.c_str(), false);
  return openFolder(rootFolder.get(), service.c_str(), false);
}

// The service's folder, created where missing and closed to every other user.
FileDescriptor preparedFolder(const std::filesystem::path& root, const std::string& service) {
  try {
    Folders::ensurePrivateFolder(root);
  } catch (const std::filesystem::filesystem_error& error) {
    fail(error.code().value());
  }
  const FileDescriptor rootFolder = openFolder(AT_FDCWD, root.c_str(), true);
  if (::mkdirat(rootFolder.get(), service.c_str(), 0700) != 0 && errno != EEXIST) fail();
  return openFolder(rootFolder.get(), service.c_str(), true);
}

std::string checkedName(std::string_view key) {
  std::string name = FileSecretStore::fileName(key);
  if (name.size() > NAME_MAX) fail(ENAMETOOLONG);
  return name;
}

std::string temporaryName() {
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) fail();
  std::string name = ".tmp-";
  for (auto byte : random) Hex::append(name, byte, Hex::Letters::upper);
  return name;
}

class HeldFileLock final : public SecretStoreLock {
 public:
  explicit HeldFileLock(FileDescriptor file) : file_(std::move(file)) {}

 private:
  FileDescriptor file_;  // closing it releases the lock
};

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path root, std::string_view service)
    : root_(std::move(root)), serviceName_(fileName(service)), folder_(root_ / serviceName_) {}

std::string FileSecretStore::fileName(std::string_view key) {
  if (key.empty()) return "%";
  std::string name;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || (c == '.' && i > 0);
    if (plain) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('%');
      Hex::append(name, c, Hex::Letters::upper);
    }
  }
  return name;
}

SecretLookup FileSecretStore::lookup(const std::string& key) {
  try {
    const std::string name = checkedName(key);
    const FileDescriptor folder = existingFolder(root_, serviceName_);
    // O_NONBLOCK: a FIFO planted under the name must not hang the open.
    FileDescriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) fail();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail();
    if (!S_ISREG(info.st_mode)) fail(EINVAL);
    if (info.st_uid != ::geteuid()) fail(EACCES);
    Bytes data;
    if (const auto error = readAll(file.get(), data)) fail(error.value());
    return {SecretLookup::Outcome::found, std::move(data)};
  } catch (const StepFailure& failure) {
    // Only a missing root, folder or file proves that the key is stored nowhere here.
    if (failure.error == ENOENT) return {SecretLookup::Outcome::notFound, {}};
    return {SecretLookup::Outcome::failed, {}, failure.error};
  }
}

void FileSecretStore::write(const std::string& key, const Bytes& data) {
  FileDescriptor folder;
  std::string temporary;
  try {
    const std::string name = checkedName(key);
    folder = preparedFolder(root_, serviceName_);

    temporary = temporaryName();
    FileDescriptor file(
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
      temporary.clear();
      fail();
    }
    if (const auto error = writeAll(file.get(), data)) fail(error.value());
    if (::fsync(file.get()) != 0) fail();
    if (const auto error = file.close()) fail(error.value());
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) fail();
    temporary.clear();
    // Make the rename itself durable; the data is in place either way.
    ::fsync(folder.get());
  } catch (const StepFailure& failure) {
    if (!temporary.empty()) ::unlinkat(folder.get(), temporary.c_str(), 0);
    throw KeychainError(failure.error);
  }
}

void FileSecretStore::remove(const std::string& key) {
  try {
    const std::string name = checkedName(key);
    const FileDescriptor folder = existingFolder(root_, serviceName_);
    ::unlinkat(folder.get(), name.c_str(), 0);
  } catch (const StepFailure&) {
    // Nothing to remove, or nowhere it could be removed from: neither is an error here.
  }
}

std::unique_ptr<SecretStoreLock> FileSecretStore::lockExclusive() {
  try {
    const FileDescriptor folder = preparedFolder(root_, serviceName_);
    FileDescriptor file(::openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) fail();
    while (::flock(file.get(), LOCK_EX) != 0)
      if (errno != EINTR) fail();
    return std::make_unique<HeldFileLock>(std::move(file));
  } catch (const StepFailure& failure) {
    throw KeychainError(failure.error);
  }
}

}  // namespace velto
