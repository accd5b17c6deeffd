/*
 * Moves whole buffers through descriptors by repeating read or write until all is transferred or a
 * call fails, and hands system errors back as codes.
 */
#include "platform/FileDescriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace velto {
namespace {

template <class Container>
std::error_code readInto(int fd, Container& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Whatever was read before the error stays in `out`.
    if (count < 0) return lastSystemError();
    if (count == 0) return {};
    out.insert(out.end(), buffer, buffer + count);
  }
}

}  // namespace

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::error_code FileDescriptor::close() {
  // Giving up the number first keeps the destructor from closing it a second time, even when close
  // fails.
  const int fd = release();
  if (fd < 0) return {};
  return ::close(fd) == 0 ? std::error_code() : lastSystemError();
}

std::error_code writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return lastSystemError();
    // A zero return sets no errno and would keep the loop spinning, so it gets an error of its
    // own.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code readAll(int fd, std::string& out) { return readInto(fd, out); }

std::error_code readAll(int fd, Bytes& out) { return readInto(fd, out); }

}  // namespace velto
