#include "kit/FileNaming.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "kit/Text.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/Logging.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

constexpr int maxMoveAttempts = 1000;
constexpr std::size_t maxExtensionBytes = 16;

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

// "." and the text. Appended, not added to a literal: GCC 12 warns (-Wrestrict, wrongly)
// about "." + string.
std::string dotted(std::string_view text) { return std::string(".").append(text); }

// Copies what is left of `in` to `out`, a piece at a time, giving up between pieces once a
// stop is requested.
std::error_code copyContents(int in, int out, const std::stop_token& stop) {
  constexpr std::size_t piece = 8 << 20;
  // copy_file_range shares or copies blocks within a file system; sendfile copies in the
  // kernel between any two (one copy instead of two through our buffer); read and write
  // where neither can.
  enum class Way { range, sendfile, buffer } way = Way::range;
  std::vector<char> buffer;
  for (;;) {
    if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
    if (way != Way::buffer) {
      const ssize_t copied = way == Way::range ? ::copy_file_range(in, nullptr, out, nullptr, piece, 0)
                                               : ::sendfile(out, in, nullptr, piece);
      if (copied > 0) continue;
      if (copied == 0) return {};
      if (errno == EINTR) continue;
      // Newer kernels copy a range only within one file system, and some file systems not at all.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return lastSystemError();
      way = way == Way::range ? Way::sendfile : Way::buffer;
      if (way == Way::buffer) buffer.resize(1 << 20);
      continue;
    }
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return lastSystemError();
    if (count == 0) return {};
    if (const auto error = writeAll(out, buffer.data(), static_cast<std::size_t>(count))) return error;
  }
}

// A copy of a file from another file system, made in the destination's folder and then given
// a free name there, so that the move into place never replaces anything. Where the file
// system allows, the copy has no name at all until it is complete (O_TMPFILE): nothing half
// copied ever shows in the folder, not even when the process is killed. Elsewhere it is a
// hidden file beside the destination, removed again on every way out but placing it.
class StagedCopy {
 public:
  StagedCopy(const fs::path& source, const fs::path& folder, const std::stop_token& stop) {
    const FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!in.isOpen() || ::fstat(in.get(), &info) != 0) fail(source, folder, lastSystemError());
    const mode_t mode = info.st_mode & 0777;
    file_.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!file_.isOpen()) {
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(source, folder, lastSystemError());
      hidden_ = folder / dotted(VeltoCrypto::randomUUID() + ".part");
      file_.reset(::open(hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!file_.isOpen()) {
        const auto error = lastSystemError();
        hidden_.clear();
        fail(source, folder, error);
      }
    }
    std::error_code error = copyContents(in.get(), file_.get(), stop);
    if (!error && ::fchmod(file_.get(), mode) != 0) error = lastSystemError();
    if (!error && ::fsync(file_.get()) != 0) error = lastSystemError();
    if (error) {
      discard();
      fail(source, folder, error);
    }
  }
  ~StagedCopy() { discard(); }
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  // Gives the copy the name `destination` unless something has it (file_exists).
  std::error_code placeAt(const fs::path& destination) {
    if (!hidden_.empty()) {
      const auto error = AtomicFile::renameNoReplace(hidden_, destination);
      if (!error) hidden_.clear();
      return error;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0) return lastSystemError();
    return {};
  }

 private:
  [[noreturn]] static void fail(const fs::path& source, const fs::path& folder, std::error_code error) {
    throw fs::filesystem_error("cannot copy file", source, folder, error);
  }
  void discard() {
    if (hidden_.empty()) return;  // an unnamed copy goes with its descriptor
    ::unlink(hidden_.c_str());
    hidden_.clear();
  }

  FileDescriptor file_;
  fs::path hidden_;
};

}  // namespace

std::string FileNaming::sanitize(std::string_view name) {
  const std::string text = Text::repairUTF8(name);

  std::string lastComponent;
  for (const auto character : Text::characters(text)) {
    if (holdsAny(character, separators)) lastComponent.clear();
    else lastComponent.append(character);
  }

  const std::string withoutControls = Text::withoutControls(lastComponent);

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
    suffix = dotted(extension);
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

fs::path FileNaming::moveUniquely(const fs::path& source, const fs::path& folder, std::string_view name,
                                  const std::stop_token& stop) {
  fs::create_directories(folder);

  std::optional<StagedCopy> staged;
  for (int attempt = 0; attempt < maxMoveAttempts;) {
    if (stop.stop_requested())
      throw fs::filesystem_error("move cancelled", source, folder, std::make_error_code(std::errc::operation_canceled));
    const fs::path destination = uniqueURL(folder, name);
    const std::error_code error =
        staged ? staged->placeAt(destination) : AtomicFile::renameNoReplace(source, destination);
    if (!error) {
      if (staged) {
        std::error_code removal;
        if (!fs::remove(source, removal) && removal)
          Logging::category("store").warn("cannot remove the original of a copied file: {}", removal.message());
      }
      return destination;
    }
    if (error == std::errc::cross_device_link && !staged) {
      // The folder is on another file system: copy once, then place the copy like a move.
      staged.emplace(source, folder, stop);
      continue;
    }
    if (error != std::errc::file_exists) throw fs::filesystem_error("cannot move file", source, destination, error);
    ++attempt;
  }
  throw fs::filesystem_error("file exists", source, folder, std::make_error_code(std::errc::file_exists));
}

}  // namespace velto
