/*
 * Collects a reply's pieces into a bounded string or a newly created file. The status stored by
 * `head` steers the file sink's later calls: a 200 goes through a buffer to disk, another status
 * to an inner memory sink. The byte count is settled only in `end`, so `take` belongs after it.
 */
#include "client/ReplySink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
  // `text_` never outgrows the limit, so this can't wrap for a limit of zero or more. With `keep`,
  // a limit of 4,097 and 4,000 bytes held, a piece of 200 adds 97 and ends the reading.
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
  file_.reset();
  // `created_` is set only after a successful open, so a file that already stood at this path is
  // not removed.
  if (created_ && !taken_) ::unlink(destination_.c_str());
  created_ = false;
}

void FileReply::head(int status, std::int64_t declaredLength) {
  status_ = status;
  if (status != 200) {
    errorBody_.head(status, declaredLength);
    return;
  }
  // A reply without a declared length arrives as -1 and is refused here too, before a file exists.
  if (declaredLength != expectedSize_) throw VeltoClientError(VeltoClientError::invalidResponse);
  // Never through a link or over a file that someone placed there.
  file_.reset(::open(destination_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_.isOpen()) throw VeltoClientError::makeTransport("Couldn't save");
  created_ = true;
  buffer_.reserve(writeChunk);
}

bool FileReply::body(std::string_view bytes) {
  if (status_ != 200) return errorBody_.body(bytes);
  received_ += static_cast<std::int64_t>(bytes.size());
  if (received_ > expectedSize_) throw VeltoClientError(VeltoClientError::invalidResponse);
  while (!bytes.empty()) {
    // With 262,000 bytes buffered, a piece of 500 first adds 144, which fills and flushes the
    // buffer; the other 356 wait in it.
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
  // A write error may surface only at closing, so the file isn't complete until this succeeds.
  if (const auto error = file_.close()) throw VeltoClientError::makeTransport("Couldn't save: " + error.message());
}

std::filesystem::path FileReply::take() {
  taken_ = true;
  return destination_;
}

void FileReply::flush() {
  if (const auto error = writeAll(file_.get(), buffer_))
    throw VeltoClientError::makeTransport("Couldn't save: " + error.message());
  buffer_.clear();
}

}  // namespace velto
