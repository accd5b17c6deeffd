#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace fs = std::filesystem;

namespace velto {
namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that close may give for delayed writes.
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : lastError();
  }

 private:
  int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes a rename inside the folder durable.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = lastError();
    return std::nullopt;
  }
  return read(fd.get(), error);
}

std::optional<std::string> AtomicFile::read(int fd, std::error_code& error) {
  error.clear();
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = lastError();
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::error_code AtomicFile::write(const fs::path& file, std::string_view bytes, fs::perms mode) {
  const fs::path folder = file.parent_path();
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return lastError();
  std::error_code error;
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) error = lastError();
  if (!error) error = writeAll(fd.get(), bytes);
  if (!error && ::fsync(fd.get()) != 0) error = lastError();
  if (const auto closed = fd.close(); !error) error = closed;
  if (!error && ::rename(temp.c_str(), file.c_str()) != 0) error = lastError();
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
  if (errno != EINVAL && errno != ENOSYS) return lastError();
  if (::link(from.c_str(), to.c_str()) != 0) return lastError();
  if (::unlink(from.c_str()) != 0) {
    const auto error = lastError();
    ::unlink(to.c_str());
    return error;
  }
  return {};
}

std::optional<fs::path> AtomicFile::setAside(const fs::path& file) {
  const std::string base = file.stem().string() + ".unreadable-" + utcStamp();
  const std::string extension = file.extension().string();
  for (int n = 1; n <= 100; ++n) {
    const std::string name = n == 1 ? base + extension : base + "-" + std::to_string(n) + extension;
    const fs::path target = file.parent_path() / name;
    const auto error = renameNoReplace(file, target);
    if (!error) return target;
    if (error != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velto
