#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/Bytes.hpp"

namespace velto {

// An open file descriptor that is closed when its owner goes away.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (ignoring close's error) and takes `fd`.
  void reset(int fd = -1);
  // Closes now and reports the error that close may give for delayed writes.
  std::error_code close();

 private:
  int fd_;
};

// Writes every byte, going on after short writes and interruptions.
std::error_code writeAll(int fd, const void* data, std::size_t size);
inline std::error_code writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }
inline std::error_code writeAll(int fd, const Bytes& bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// Reads from the descriptor's position to the end of the file, appending to `out`.
std::error_code readAll(int fd, std::string& out);
std::error_code readAll(int fd, Bytes& out);

// The error of the last failed system call.
inline std::error_code lastSystemError() { return std::error_code(errno, std::generic_category()); }

}  // namespace velto
