/*
 * Builds file items from a single stat of the path and gives each kind of item a text to show.
 */
#include "client/OutgoingItem.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "client/MimeTypes.hpp"

namespace velto {

OutgoingItem OutgoingItem::makeFile(const std::filesystem::path& path, std::optional<std::string> name) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes with its target's size, while
  // the default name is the link's own.
  if (::stat(path.c_str(), &info) != 0)
    throw std::filesystem::filesystem_error("cannot read the file's attributes", path,
                                            std::error_code(errno, std::generic_category()));
  if (S_ISDIR(info.st_mode))
    throw std::filesystem::filesystem_error("cannot send a folder", path, std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode))
    throw std::filesystem::filesystem_error("not a regular file", path, std::make_error_code(std::errc::invalid_argument));
  File file;
  file.path = path;
  file.name = name ? std::move(*name) : path.filename().string();
  file.size = static_cast<std::int64_t>(info.st_size);
  // Uses the name chosen above, not the path: "/tmp/x1" offered as "a.png" gets the type for
  // "png".
  file.mime = mimeType(file.name);
  return OutgoingItem{std::move(file)};
}

std::string OutgoingItem::mimeType(std::string_view name) { return MimeTypes::system().forFileName(name); }

const std::string& OutgoingItem::displayName() const {
  if (const auto* item = std::get_if<File>(&value)) return item->name;
  if (const auto* item = std::get_if<Text>(&value)) return item->text;
  // The reference points into this item's variant, so it must not outlive the item or a change of
  // its value.
  return std::get<Link>(value).url;
}

}  // namespace velto
