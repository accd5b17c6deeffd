#pragma once

#include <filesystem>

namespace velto {

// The folder that both executables share on disk: $XDG_DATA_HOME/velto (by default
// ~/.local/share/velto). It holds "known-devices.json".
struct SharedContainer {
  // Computed afresh at each call; the folder is created (mode 0700) when it is missing. A
  // failure to create it is not reported: the write that needs it fails and says so.
  static std::filesystem::path url();
};

}  // namespace velto
