/*
 * Turns mime.types text into two lookup tables, one from extension to type and one from type to
 * extension. Both are filled in the same pass and keyed in lowercase, so the lookups must
 * lowercase their argument too.
 */
#include "client/MimeTypes.hpp"

#include <fstream>
#include <sstream>

#include "platform/Ascii.hpp"

namespace velto {
MimeTypes MimeTypes::parse(std::string_view text) {
  MimeTypes table;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (const auto comment = line.find('#'); comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string type;
    if (!(words >> type) || type.find('/') == std::string::npos) continue;
    for (std::string extension; words >> extension;) {
      // try_emplace keeps the earlier entry, so file order decides in both tables: "image/jpeg
      // jpeg jpg" maps both extensions to image/jpeg, but only "jpeg" becomes the preferred one.
      table.byExtension_.try_emplace(Ascii::lowercase(extension), type);
      table.preferredExtension_.try_emplace(Ascii::lowercase(type), extension);
    }
  }
  return table;
}

const MimeTypes& MimeTypes::system() {
  // Built on the first call, and only once even when threads race; later edits to the file go
  // unnoticed until restart.
  static const MimeTypes table = [] {
    std::ifstream file("/etc/mime.types");
    std::stringstream text;
    text << file.rdbuf();
    return parse(text.str());
  }();
  return table;
}

std::string MimeTypes::forFileName(std::string_view name) const {
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(fallback);
  // Only the last suffix counts: "a/b.tar.GZ" is looked up as "gz".
  const auto found = byExtension_.find(Ascii::lowercase(name.substr(dot + 1)));
  return found == byExtension_.end() ? std::string(fallback) : found->second;
}

std::optional<std::string> MimeTypes::preferredExtension(std::string_view mime) const {
  if (const auto parameters = mime.find(';'); parameters != std::string_view::npos) mime = mime.substr(0, parameters);
  while (!mime.empty() && mime.back() == ' ') mime.remove_suffix(1);
  const auto found = preferredExtension_.find(Ascii::lowercase(mime));
  if (found == preferredExtension_.end()) return std::nullopt;
  return found->second;
}

}  // namespace velto
