#include "client/ReplySink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "client/VeltoClientError.hpp"

namespace velto {

void MemoryReply::head(int status, std::int64_t declaredLength) {
  status_ = status;
  text_.clear();
  if (overflow_ == Overflow::fail && declaredLength > limit_) throw VeltoClientError(VeltoClientError::invalidResponse);
}

bool MemoryReply::body(std::string_view bytes) {
  const auto room = static_cast<std::size_t>(limit_) - text_.size();
  if (bytes.size() <= room) {
    text_.append(bytes);
    return true;
  }
  if (overflow_ == Overflow::fail) throw VeltoClientError(VeltoClientError::invalidResponse);
  text_.append(bytes.substr(0, room));
  return false;
}

FileReply::FileReply(std::filesystem::path destination, std::int64_t expectedSize)
    : destination_(std::move(destination)), expectedSize_(expectedSize) {}

FileReply::~FileReply() { discard(); }

void FileReply::discard() {
  closeFile();
  if (created_ && !taken_) ::unlink(destination_.c_str());
  created_ = false;
}

void FileReply::head(int status, std::int64_t declaredLength) {
  status_ = status;
  if (status != 200) {
    errorBody_.head(status, declaredLength);
    return;
  }
  if (declaredLength != expectedSize_) throw VeltoClientError(VeltoClientError::invalidResponse);
  // Never through a link or over a file that someone placed there.
  fd_ = ::open(destination_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw VeltoClientError::makeTransport("Couldn't save");
  created_ = true;
  buffer_.reserve(writeChunk);
}

bool FileReply::body(std::string_view bytes) {
  if (status_ != 200) return errorBody_.body(bytes);
  received_ += static_cast<std::int64_t>(bytes.size());
  if (received_ > expectedSize_) throw VeltoClientError(VeltoClientError::invalidResponse);
  while (!bytes.empty()) {
    const auto taken = std::min(bytes.size(), writeChunk - buffer_.size());
    buffer_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (buffer_.size() == writeChunk) flush();
  }
  return true;
}

void FileReply::end() {
  if (status_ != 200) return;
  if (received_ != expectedSize_) throw VeltoClientError(VeltoClientError::invalidResponse);
  flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throw VeltoClientError::makeTransport("Couldn't save: " + std::string(std::strerror(errno)));
}

std::filesystem::path FileReply::take() {
  taken_ = true;
  return destination_;
}

void FileReply::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const auto written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw VeltoClientError::makeTransport("Couldn't save: " + std::string(std::strerror(errno)));
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

void FileReply::closeFile() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace velto
