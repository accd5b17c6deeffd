#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace velto {

// One answer to a request. Only "Content-Length", "Content-Type" (for a non-empty body) and
// "Connection" are ever sent with it.
struct HTTPResponse {
  int status = 200;
  // The body when it is sent from memory.
  Bytes body;
  std::string contentType;
  // When present, `fileSize` bytes of this file are the body and `body` is ignored.
  std::optional<std::filesystem::path> file;
  std::int64_t fileSize = 0;

  // No body (201, 204); the content type is never sent for an empty body.
  static HTTPResponse empty(int status);
  // Bytes sent as they are.
  static HTTPResponse data(Bytes bytes);
  // The first `size` bytes of a file, streamed.
  static HTTPResponse fileContents(std::filesystem::path file, std::int64_t size);

  // The standard reason phrase of a status ("Payload Too Large" for 413).
  static std::string_view reasonPhrase(int status);
};

}  // namespace velto
