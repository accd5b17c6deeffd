#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/ShareItemLoader.hpp"

namespace velto {

// The command line of the "Send to" helper, `velto-share [--text T] ARG…`: each ARG is one item
// in the order given (a path, a file:// URI, or an http or https URL), and each --text one more
// where it stands. Paths are taken relative to `workingFolder`; a path that names nothing still
// becomes an item, which loading then leaves out, so the sheet offers what can be sent and
// names what it cannot (`problems`).
struct ShareArguments {
  enum class Action { share, help, version, printDeviceID };

  Action action = Action::share;
  std::vector<SharedItem> items;
  // The local files named, as paths or file:// URIs, in order.
  std::vector<std::filesystem::path> files;

  // Throws std::invalid_argument for an unknown option, a --text without its text, a link
  // argument that is not one valid link (a line break in it, say), or nothing to send at all.
  static ShareArguments parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);
  static const char* usage();

  // One line for each file that cannot be sent, naming it and why (missing, a folder, not
  // readable). Asks the file system: call it before the event loop runs, or off it.
  std::vector<std::string> problems() const;
};

}  // namespace velto
