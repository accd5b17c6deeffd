#include "kit/FileNaming.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "kit/Text.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Logging.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

constexpr int maxMoveAttempts = 1000;
constexpr std::size_t maxExtensionBytes = 16;

// Calls `keep(scalar)` for each scalar of valid UTF-8 text and keeps those it accepts.
template <class Keep>
std::string filterScalars(std::string_view text, Keep keep) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (keep(c)) out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

bool isTrimmed(UChar32 c) { return c == '.' || c == ' ' || c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Leading and trailing dots, spaces and other space separators, scalar by scalar.
std::string trim(std::string_view text) {
  return std::string(Text::trimScalars(text, [](char32_t c) { return isTrimmed(static_cast<UChar32>(c)); }));
}

// A character counts as a separator or a forbidden one when it holds such a scalar anywhere:
// a slash that a combining mark or a prepended letter joins into one character must still
// never reach the file system as part of a name. (These are ASCII bytes, which occur in
// UTF-8 only as themselves.)
bool holdsAny(std::string_view character, std::string_view bytes) {
  return character.find_first_of(bytes) != std::string_view::npos;
}

constexpr std::string_view separators = "/\\";
constexpr std::string_view forbiddenBytes = "/\\:*?\"<>|";

// The name's extension as the platform splits names: the text after the last ".", none when
// that dot starts the name or ends it, or when the would-be extension holds a space.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  const auto extension = name.substr(dot + 1);
  if (extension.empty() || extension.find(' ') != std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), extension};
}

std::error_code syncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  const int result = ::fsync(fd);
  const std::error_code error = result == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
  ::close(fd);
  return error;
}

// A copy of a file from another file system, made beside the destination so that it can be
// renamed into place without replacing anything. Removed again unless it was placed.
class StagedCopy {
 public:
  StagedCopy(const fs::path& source, const fs::path& folder)
      : path_(folder / ("." + VeltoCrypto::randomUUID() + ".part")) {
    std::error_code error;
    fs::copy_file(source, path_, fs::copy_options::none, error);
    if (!error) error = syncFile(path_);
    if (error) {
      discard();
      throw fs::filesystem_error("cannot copy file", source, folder, error);
    }
  }
  ~StagedCopy() {
    if (!placed_) discard();
  }
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  const fs::path& path() const { return path_; }
  void markPlaced() { placed_ = true; }

 private:
  void discard() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  fs::path path_;
  bool placed_ = false;
};

}  // namespace

std::string FileNaming::sanitize(std::string_view name) {
  const std::string text = Text::repairUTF8(name);

  std::string lastComponent;
  for (const auto character : Text::characters(text)) {
    if (holdsAny(character, separators)) lastComponent.clear();
    else lastComponent.append(character);
  }

  const std::string withoutControls = filterScalars(lastComponent, [](UChar32 c) { return u_charType(c) != U_CONTROL_CHAR; });

  std::string allowed;
  for (const auto character : Text::characters(withoutControls))
    if (!holdsAny(character, forbiddenBytes)) allowed.append(character);

  const std::string result = trim(capUTF8(trim(allowed), maxNameBytes));
  return result.empty() ? "file" : result;
}

std::string FileNaming::capUTF8(std::string_view name, std::size_t maxBytes) {
  const std::string text = Text::repairUTF8(name);
  if (text.size() <= maxBytes) return text;

  const auto characters = Text::characters(text);
  std::string suffix;
  std::size_t baseCount = characters.size();
  const auto extension = splitExtension(text).second;
  // An extension longer than the whole budget cannot be kept either.
  if (!extension.empty() && extension.size() <= maxExtensionBytes && extension.size() + 1 <= maxBytes) {
    suffix = "." + std::string(extension);
    baseCount -= std::min(baseCount, Text::characterCount(suffix));
  }

  std::string result;
  for (std::size_t i = 0; i < baseCount; ++i) {
    if (result.size() + characters[i].size() + suffix.size() > maxBytes) break;
    result.append(characters[i]);
  }
  return result + suffix;
}

std::string FileNaming::variant(std::string_view name, std::int64_t n) {
  if (n < 1) return std::string(name);
  const std::string number = " (" + std::to_string(n) + ")";
  const auto [stem, extension] = splitExtension(name);
  if (stem.empty() || extension.empty()) return std::string(name) + number;
  return std::string(stem) + number + "." + std::string(extension);
}

fs::path FileNaming::uniqueURL(const fs::path& folder, std::string_view name) {
  const std::string safe = sanitize(name);
  for (std::int64_t n = 0;; ++n) {
    const fs::path candidate = folder / variant(safe, n);
    std::error_code error;
    // A dangling symbolic link takes its name too. A name that cannot be checked is tried:
    // the move then reports why the folder cannot be used.
    const auto status = fs::symlink_status(candidate, error);
    if (status.type() == fs::file_type::not_found || (error && error != std::errc::no_such_file_or_directory))
      return candidate;
  }
}

fs::path FileNaming::moveUniquely(const fs::path& source, const fs::path& folder, std::string_view name) {
  fs::create_directories(folder);

  std::optional<StagedCopy> staged;
  for (int attempt = 0; attempt < maxMoveAttempts;) {
    const fs::path destination = uniqueURL(folder, name);
    const fs::path& from = staged ? staged->path() : source;
    const std::error_code error = AtomicFile::renameNoReplace(from, destination);
    if (!error) {
      if (staged) {
        staged->markPlaced();
        std::error_code removal;
        if (!fs::remove(source, removal) && removal)
          Logging::category("store").warn("cannot remove the original of a copied file: {}", removal.message());
      }
      return destination;
    }
    if (error == std::errc::cross_device_link && !staged) {
      // The folder is on another file system: copy once, then place the copy like a move.
      staged.emplace(source, folder);
      continue;
    }
    if (error != std::errc::file_exists) throw fs::filesystem_error("cannot move file", source, destination, error);
    ++attempt;
  }
  throw fs::filesystem_error("file exists", source, folder, std::make_error_code(std::errc::file_exists));
}

}  // namespace velto
