/*
 * Works out the user's base folders from environment variables, with fallbacks under the home
 * folder, and prepares the application's own cache folder. The downloads lookup reads a settings
 * file under the config folder, so XDG_CONFIG_HOME also decides which file is consulted. The plain
 * lookups only compute paths, which may not exist; privateCacheFolder passes its path through
 * ensurePrivateFolder before returning it.
 */
#include "platform/Folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace velto {
namespace {

std::optional<fs::path> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;  // the XDG rules ignore relative paths
  return path;
}

// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs: "$HOME/..." or an absolute path.
std::optional<fs::path> userDirsDownload() {
  std::ifstream in(Folders::configHome() / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    static const std::string key = "XDG_DOWNLOAD_DIR=";
    // Only the first line that starts with the key counts: each branch below returns.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    // The size check keeps a lone quote from serving as both ends of a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      // Joining a path that starts with a slash would discard the home folder, so "$HOME/Files" is
      // cut to "Files" first.
      if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      // "$HOME/" alone means the desktop has no separate Downloads folder.
      if (rest.empty()) return std::nullopt;
      return Folders::home() / rest;
    }
    if (!value.empty() && value.front() == '/') return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

fs::path Folders::home() {
  if (const char* value = std::getenv("HOME"); value && *value) return fs::path(value);
  // Without HOME, the password database entry of the real user id decides.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return fs::path(entry->pw_dir);
  return fs::path("/");
}

fs::path Folders::configHome() { return absoluteEnv("XDG_CONFIG_HOME").value_or(home() / ".config"); }

fs::path Folders::dataHome() { return absoluteEnv("XDG_DATA_HOME").value_or(home() / ".local" / "share"); }

fs::path Folders::cacheHome() { return absoluteEnv("XDG_CACHE_HOME").value_or(home() / ".cache"); }

fs::path Folders::downloads() { return userDirsDownload().value_or(home() / "Downloads"); }

fs::path Folders::privateCacheFolder() {
  auto folder = cacheHome() / appFolder;
  ensurePrivateFolder(folder);
  return folder;
}

void Folders::ensurePrivateFolder(const fs::path& folder) {
  // Parents get default permissions; only the last folder is made private.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
  // An existing entry is accepted here because the checks below decide whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw fs::filesystem_error("cannot create folder", folder, std::error_code(errno, std::generic_category()));
  struct stat info {};
  // Unlike stat, lstat describes a link itself, so a link to a folder is refused too.
  if (::lstat(folder.c_str(), &info) != 0)
    throw fs::filesystem_error("cannot inspect folder", folder, std::error_code(errno, std::generic_category()));
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
    throw fs::filesystem_error("not a real folder (symbolic link or file)", folder,
                               std::make_error_code(std::errc::not_a_directory));
  if (info.st_uid != ::geteuid())
    throw fs::filesystem_error("folder belongs to another user", folder,
                               std::make_error_code(std::errc::permission_denied));
  // An existing folder with mode 0755 is narrowed to 0700 here, after ownership has been checked.
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    throw fs::filesystem_error("cannot restrict folder", folder, std::error_code(errno, std::generic_category()));
}

}  // namespace velto
