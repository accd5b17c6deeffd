#include "share/ShareArguments.hpp"

#include <stdexcept>

#include "platform/Ascii.hpp"

namespace velto {
namespace {

bool hasScheme(const std::string& argument, std::string_view scheme) {
  const auto prefix = Ascii::lowercase(std::string_view(argument).substr(0, scheme.size()));
  return prefix == scheme;
}

// One argument as the item it names.
SharedItem itemOf(const std::string& argument, const std::filesystem::path& workingFolder) {
  if (hasScheme(argument, "file:") || hasScheme(argument, "http://") || hasScheme(argument, "https://")) {
    // One argument is one item: never a list that a line break inside it would make.
    if (auto link = SharedItem::link(argument)) return std::move(*link);
    throw std::invalid_argument("not a valid link: \"" + argument + "\"");
  }
  const std::filesystem::path path(argument);
  return SharedItem::files({path.is_absolute() ? path : workingFolder / path});
}

}  // namespace

ShareArguments ShareArguments::parse(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder) {
  ShareArguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
      parsed.items.push_back(itemOf(argument, workingFolder));
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--text") {
      if (i + 1 == arguments.size()) throw std::invalid_argument("--text needs the text to send");
      parsed.items.push_back(SharedItem::text(arguments[++i]));
    } else if (argument.starts_with("--text=")) {
      parsed.items.push_back(SharedItem::text(argument.substr(7)));
    } else if (argument == "--help" || argument == "-h") {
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
  return parsed;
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
