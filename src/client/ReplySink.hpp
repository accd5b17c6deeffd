#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileDescriptor.hpp"

namespace velto {

// What one request does with its reply. Called on the request's transfer thread, in this order:
// `head` once, `body` for each piece, `end` once the body is over. Any of them may throw a
// VeltoClientError, which ends the request with that error.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // The final status and the declared "Content-Length" (-1 when the reply declares none).
  virtual void head(int status, std::int64_t declaredLength) = 0;
  // The next piece of the body. False: enough has been read; the request ends without an error.
  virtual bool body(std::string_view bytes) = 0;
  virtual void end() {}
};

// The reply in memory, with a limit on its body for every status.
class MemoryReply : public ReplySink {
 public:
  enum class Overflow {
    fail,  // a longer body is an invalid response
    keep,  // the first `limit` bytes are kept and the rest is not read
  };

  explicit MemoryReply(std::int64_t limit, Overflow overflow = Overflow::fail) : limit_(limit), overflow_(overflow) {}

  void head(int status, std::int64_t declaredLength) override;
  bool body(std::string_view bytes) override;

  int status() const { return status_; }
  const std::string& text() const { return text_; }

 private:
  const std::int64_t limit_;
  const Overflow overflow_;
  int status_ = 0;
  std::string text_;
};

// A 200 reply's body streamed into a new file that must end with exactly the expected size;
// another status's body is kept in memory, its first 4,097 bytes at most, for the error. The
// file is created only once the head has declared the expected length, and removed by
// `discard()` or when this sink goes without `take()`: no partial file outlives a failed
// request.
class FileReply : public ReplySink {
 public:
  static constexpr std::size_t writeChunk = 262'144;
  static constexpr std::int64_t errorBodyLimit = 4'097;

  FileReply(std::filesystem::path destination, std::int64_t expectedSize);
  ~FileReply() override;
  FileReply(const FileReply&) = delete;
  FileReply& operator=(const FileReply&) = delete;

  void head(int status, std::int64_t declaredLength) override;
  bool body(std::string_view bytes) override;
  void end() override;

  int status() const { return status_; }
  // The error body of a status other than 200.
  const std::string& errorBody() const { return errorBody_.text(); }
  // The complete file, now the caller's.
  std::filesystem::path take();
  // Removes the file unless it was taken; the request must have ended.
  void discard();

 private:
  void flush();

  const std::filesystem::path destination_;
  const std::int64_t expectedSize_;
  int status_ = 0;
  MemoryReply errorBody_{errorBodyLimit, MemoryReply::Overflow::keep};
  FileDescriptor file_;
  bool created_ = false;
  bool taken_ = false;
  std::int64_t received_ = 0;
  std::string buffer_;
};

}  // namespace velto
