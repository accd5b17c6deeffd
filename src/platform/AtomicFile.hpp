#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velto {

// File operations that never leave a half-written file or replace an existing one by accident.
struct AtomicFile {
  // The whole file, or none with `error` set (no_such_file_or_directory when it is missing).
  static std::optional<std::string> read(const std::filesystem::path& file, std::error_code& error);
  // The rest of an open file, read to its end.
  static std::optional<std::string> read(int fd, std::error_code& error);

  // Replaces the file whole: the bytes go to a temporary file beside it, which is flushed to
  // disk and renamed over the old one, so readers see either the old or the new contents.
  // The file gets `mode`. Returns the error, or an empty error code.
  static std::error_code write(const std::filesystem::path& file, std::string_view bytes,
                               std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);

  // Renames `from` to `to` unless something exists at `to` (then file_exists). Where the file
  // system cannot rename without replacing, a hard link and an unlink do the same. Both paths
  // must be on one file system (else cross_device_link).
  static std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

  // Moves a file that could not be read or decoded out of the way, so that the next write
  // does not destroy what it may still hold: "name.json" becomes
  // "name.unreadable-20250102T030405Z.json" beside it. Returns the new path, or none.
  static std::optional<std::filesystem::path> setAside(const std::filesystem::path& file);
};

}  // namespace velto
