/*
 * Turns the command line into an ordered list of items to share, and explains which local files
 * among them can't be sent. `parse` walks the arguments once from left to right, hands each one
 * that isn't an option to `itemOf`, and collects local paths in `files` on the side. `problems`
 * later checks those paths on disk, so a missing file is no parse error. Malformed input throws
 * `std::invalid_argument` with a message that names the trouble.
 */
#include "share/ShareArguments.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include <QString>
#include <QUrl>

#include "platform/Ascii.hpp"

namespace velto {
namespace {

bool hasScheme(const std::string& argument, std::string_view scheme) {
  const auto prefix = Ascii::lowercase(std::string_view(argument).substr(0, scheme.size()));
  return prefix == scheme;
}

// The local file a file:// URI names (percent-escapes decoded), or none.
std::optional<std::filesystem::path> pathOfFileURI(const std::string& argument) {
  const QUrl url(QString::fromStdString(argument));
  if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
  return std::filesystem::path(url.toLocalFile().toStdString());
}

// One argument as the item it names; a local file's path goes to `files` too.
SharedItem itemOf(const std::string& argument, const std::filesystem::path& workingFolder,
                  std::vector<std::filesystem::path>& files) {
  if (hasScheme(argument, "file:") || hasScheme(argument, "http://") || hasScheme(argument, "https://")) {
    // One argument is one item: never a list that a line break inside it would make.
    auto link = SharedItem::link(argument);
    if (!link) throw std::invalid_argument("not a valid link: \"" + argument + "\"");
    // Web links add nothing to `files`. A file URI adds its path only when it names a local file;
    // without one the item is still returned, but `problems` has nothing to check for it.
    if (hasScheme(argument, "file:"))
      if (auto path = pathOfFileURI(argument)) files.push_back(std::move(*path));
    return std::move(*link);
  }
  const std::filesystem::path path(argument);
  files.push_back(path.is_absolute() ? path : workingFolder / path);
  return SharedItem::files({files.back()});
}

// Why one file cannot be sent, or none when it can.
std::optional<std::string> problemOf(const std::filesystem::path& path) {
  const std::string name = "\u201c" + path.filename().string() + "\u201d";
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Tested before `error`, because a missing file may set the error code as well and would then
  // get the vaguer message. `status` follows symbolic links, so a link whose target is gone also
  // counts as missing.
  if (status.type() == std::filesystem::file_type::not_found) return name + " isn't there.";
  if (error) return name + " can't be read: " + error.message() + ".";
  if (status.type() == std::filesystem::file_type::directory) return name + " is a folder; Velto sends files.";
  if (status.type() != std::filesystem::file_type::regular) return name + " isn't a regular file.";
  // Reading a file's status takes no read permission on the file itself, so this has to be asked
  // separately.
  if (::access(path.c_str(), R_OK) != 0) return name + " can't be read: " + std::strerror(errno) + ".";
  return std::nullopt;
}

}  // namespace

ShareArguments ShareArguments::parse(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder) {
  ShareArguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The test for an empty argument must come before `front()`, which is undefined on an empty
    // string. A lone "-" is a file name here, and after the first "--" everything is an item, even
    // a second "--".
    if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
      parsed.items.push_back(itemOf(argument, workingFolder, parsed.files));
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--text") {
      if (i + 1 == arguments.size()) throw std::invalid_argument("--text needs the text to send");
      // Takes the next argument whatever it looks like: "--text" followed by "--help" shares the
      // text "--help".
      parsed.items.push_back(SharedItem::text(arguments[++i]));
    } else if (argument.starts_with("--text=")) {
      parsed.items.push_back(SharedItem::text(argument.substr(7)));
    } else if (argument == "--help" || argument == "-h") {
      // The first such option decides and the arguments after it aren't looked at, though a bad
      // one before it has already thrown. Returning here also skips the check for an empty list.
      parsed.action = Action::help;
      return parsed;
    } else if (argument == "--version") {
      parsed.action = Action::version;
      return parsed;
    } else if (argument == "--print-device-id") {
      parsed.action = Action::printDeviceID;
      return parsed;
    } else {
      throw std::invalid_argument("unknown option \"" + argument + "\"");
    }
  }
  if (parsed.items.empty()) throw std::invalid_argument("nothing to send: name a file or a link, or give --text");
  return parsed;
}

// Gives one line per unusable file in the order named, so a file named twice is reported twice.
// Each call looks at the disk afresh.
std::vector<std::string> ShareArguments::problems() const {
  std::vector<std::string> lines;
  for (const auto& path : files)
    if (auto problem = problemOf(path)) lines.push_back(std::move(*problem));
  return lines;
}

const char* ShareArguments::usage() {
  return R"(Usage: velto-share [--text T] [--] ARG...
       velto-share --help | --version | --print-device-id

Opens the "Send with Velto" window with the items given, in their order, and sends them to
the paired or nearby device you click. Each ARG is one item: a file's path, a file:// URI,
or an http or https link. Files are sent from where they are.

Options:
  --text T             also send the text T, where it stands among the items
  --                   what follows is an item even when it starts with "-"
  --print-device-id    print this device's id (64 hexadecimal digits) and exit
  -h, --help           show this text
      --version        show the program's version
)";
}

}  // namespace velto
