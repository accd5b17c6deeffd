#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <stop_token>
#include <string_view>

namespace velto {

// Safe, bounded names for files whose names another device chose, and moves that never
// replace anything. "Characters" are user-perceived characters (extended grapheme clusters);
// lengths in bytes are UTF-8 lengths.
struct FileNaming {
  static constexpr std::array<std::string_view, 9> forbidden{"/", "\\", ":", "*", "?", "\"", "<", ">", "|"};
  static constexpr std::size_t maxNameBytes = 200;

  // A file name that is never empty, at most 200 bytes long, with no path separator, no
  // control, format or forbidden character (`Text::withoutControls`: a right-to-left override
  // cannot make "rlo\u202Etxt.sh" show as "rlohs.txt") and no leading or trailing dots and
  // spaces ("file" when nothing is left).
  static std::string sanitize(std::string_view name);
  // The name cut to `maxBytes`, whole characters only, keeping an extension of 1 to 16 bytes.
  static std::string capUTF8(std::string_view name, std::size_t maxBytes);
  // "report.pdf", 2 -> "report (2).pdf"; "README", 1 -> "README (1)"; n < 1 -> the name.
  static std::string variant(std::string_view name, std::int64_t n);
  // The first variant of the sanitised name (the name itself first) free in the folder.
  static std::filesystem::path uniqueURL(const std::filesystem::path& folder, std::string_view name);
  // Moves the file into the folder (created when missing) under the first free variant of
  // the sanitised name and returns where it went. Never replaces an existing file, also
  // when another writer takes a name at the same moment, and works across file systems.
  // A copy across file systems never shows in the folder half done, and stops (removing
  // itself) once `stop` is requested.
  // Throws std::filesystem::filesystem_error: the folder's creation error, the first move
  // error, operation_canceled, or file_exists ("file exists") after 1000 collisions. When it
  // throws, the source is where it was.
  static std::filesystem::path moveUniquely(const std::filesystem::path& source, const std::filesystem::path& folder,
                                            std::string_view name, const std::stop_token& stop = {});
};

}  // namespace velto
