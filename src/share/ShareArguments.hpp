#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/ShareItemLoader.hpp"

namespace velto {

// The command line of the "Send to" helper, `velto-share [--text T] ARG…`: each ARG is one item
// in the order given (a path, a file:// URI, or an http or https URL), and each --text one more
// where it stands. Paths are taken relative to `workingFolder`; a path that names nothing still
// becomes an item, which loading then leaves out, so the sheet offers what can be sent.
struct ShareArguments {
  enum class Action { share, help, version, printDeviceID };

  Action action = Action::share;
  std::vector<SharedItem> items;

  // Throws std::invalid_argument for an unknown option, a --text without its text, or a link
  // argument that is not one valid link (a line break in it, say).
  static ShareArguments parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);
  static const char* usage();
};

}  // namespace velto
