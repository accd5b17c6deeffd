#pragma once

#include <filesystem>
#include <string_view>

namespace velto {

// The per-user folders Velto uses, after the XDG base-directory and user-dirs conventions.
// Each is computed afresh at every call, so a changed environment takes effect at once.
struct Folders {
  // The name of Velto's own folder inside each of the XDG base folders.
  static constexpr std::string_view appFolder = "velto";

  static std::filesystem::path home();
  static std::filesystem::path configHome();  // $XDG_CONFIG_HOME, else ~/.config
  static std::filesystem::path dataHome();    // $XDG_DATA_HOME, else ~/.local/share
  static std::filesystem::path cacheHome();   // $XDG_CACHE_HOME, else ~/.cache
  // The user's Downloads folder: XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
  static std::filesystem::path downloads();
  // Velto's private per-user folder for transient files on disk: $XDG_CACHE_HOME/velto, made
  // by ensurePrivateFolder. Never $XDG_RUNTIME_DIR: that is a small RAM file system, which a
  // large upload would fill. Throws as ensurePrivateFolder does.
  static std::filesystem::path privateCacheFolder();

  // Creates the folder (and missing parents) and makes sure that it is a real folder owned by
  // this user with mode 0700. Throws std::filesystem::filesystem_error when the path is a symbolic
  // link, not a folder, or owned by someone else: such a place is never used.
  static void ensurePrivateFolder(const std::filesystem::path& folder);
};

}  // namespace velto
