/*
 * Reads files whole, replaces them through a temporary file and a rename, and renames without
 * overwriting. Errors come back as values, with the system's error picked up right after the
 * failing call. Setting a file aside builds on the non-replacing rename, so a name already taken
 * only costs another try.
 */
#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/FileDescriptor.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

// Makes a rename inside the folder durable.
void syncFolder(const fs::path& folder) {
  // An empty folder is what parent_path gives for a bare file name and means the current
  // directory. A failure goes unreported: the rename has already happened.
  const FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.isOpen()) ::fsync(fd.get());
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

std::optional<std::string> AtomicFile::read(const fs::path& file, std::error_code& error) {
  error.clear();
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = lastSystemError();
    return std::nullopt;
  }
  return read(fd.get(), error);
}

std::optional<std::string> AtomicFile::read(int fd, std::error_code& error) {
  std::string out;
  error = readAll(fd, out);
  if (error) return std::nullopt;
  return out;
}

std::error_code AtomicFile::write(const fs::path& file, std::string_view bytes, fs::perms mode) {
  const fs::path folder = file.parent_path();
  // Appended, not added to a literal: GCC 12 warns (-Wrestrict, wrongly) about "." + string.
  std::string name = ".";
  name += file.filename().string();
  name += ".XXXXXX";
  // Placed in the target's folder because rename works only within one file system. mkostemp then
  // writes the real name over the X's in this string, which rename and unlink use.
  std::string temp = (folder / name).string();
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return lastSystemError();
  std::error_code error;
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) error = lastSystemError();
  if (!error) error = writeAll(fd.get(), bytes);
  // Flushed before the rename, or a crash could leave the new name on contents that never reached
  // the disk.
  if (!error && ::fsync(fd.get()) != 0) error = lastSystemError();
  // Closes even after an error, but keeps the first error found.
  if (const auto closed = fd.close(); !error) error = closed;
  if (!error && ::rename(temp.c_str(), file.c_str()) != 0) error = lastSystemError();
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  syncFolder(folder);
  return {};
}

std::error_code AtomicFile::renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL and ENOSYS: this file system (NFS, some FUSE ones) cannot refuse to replace, but a
  // hard link never replaces either.
  if (errno != EINVAL && errno != ENOSYS) return lastSystemError();
  if (::link(from.c_str(), to.c_str()) != 0) return lastSystemError();
  if (::unlink(from.c_str()) != 0) {
    // Saved first, since the next unlink may change errno; that unlink takes back the new link so
    // the file keeps just its old name.
    const auto error = lastSystemError();
    ::unlink(to.c_str());
    return error;
  }
  return {};
}

std::optional<fs::path> AtomicFile::setAside(const fs::path& file) {
  const std::string base = file.stem().string() + ".unreadable-" + utcStamp();
  const std::string extension = file.extension().string();
  for (int n = 1; n <= 100; ++n) {
    // The second try gives "name.unreadable-20250102T030405Z-2.json"; only a taken name leads to
    // another try.
    const std::string name = n == 1 ? base + extension : base + "-" + std::to_string(n) + extension;
    const fs::path target = file.parent_path() / name;
    const auto error = renameNoReplace(file, target);
    if (!error) return target;
    if (error != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velto
