#pragma once

#include <filesystem>
#include <optional>

namespace velto {

// The per-user folders Velto uses, after the XDG base-directory and user-dirs conventions.
// Each is computed afresh at every call, so a changed environment takes effect at once.
struct Folders {
  static std::filesystem::path home();
  static std::filesystem::path configHome();  // $XDG_CONFIG_HOME, else ~/.config
  static std::filesystem::path dataHome();    // $XDG_DATA_HOME, else ~/.local/share
  static std::filesystem::path cacheHome();   // $XDG_CACHE_HOME, else ~/.cache
  // $XDG_RUNTIME_DIR when set and absolute, else none.
  static std::optional<std::filesystem::path> runtimeDir();
  // The user's Downloads folder: XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
  static std::filesystem::path downloads();
  // Velto's private per-user folder for transient files: $XDG_RUNTIME_DIR/velto, else
  // $XDG_CACHE_HOME/velto. Created with mode 0700; see ensurePrivateFolder.
  static std::filesystem::path privateRuntimeFolder();

  // Creates the folder (and missing parents) and makes sure that it is a real folder owned by
  // this user with mode 0700. Throws std::filesystem::filesystem_error when the path is a symbolic
  // link, not a folder, or owned by someone else: such a place is never used.
  static void ensurePrivateFolder(const std::filesystem::path& folder);
};

}  // namespace velto
