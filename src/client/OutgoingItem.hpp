#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velto {

// A file, a piece of text or a link that a send path hands to the client. The values are fixed
// when the item is made: nothing re-reads the file's name or size later (an upload whose file
// no longer has the offered size fails, see VeltoClient::upload).
struct OutgoingItem {
  struct File {
    std::filesystem::path path;
    std::string name;  // what the peer is told to call it
    std::int64_t size = 0;  // the byte count announced in the offer
    std::string mime;
    bool operator==(const File&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Link {
    std::string url;  // the absolute link as a string
    bool operator==(const Link&) const = default;
  };

  std::variant<File, Text, Link> value;

  // A file item: the given name as it is (even empty), else the path's last component; the
  // MIME type from that name. Throws std::filesystem::filesystem_error when the file's
  // attributes cannot be read, or when it is not a regular file (a folder, a device or a pipe
  // cannot be uploaded).
  static OutgoingItem makeFile(const std::filesystem::path& path, std::optional<std::string> name = std::nullopt);
  static OutgoingItem makeText(std::string text) { return OutgoingItem{Text{std::move(text)}}; }
  static OutgoingItem makeURL(std::string url) { return OutgoingItem{Link{std::move(url)}}; }

  // The MIME type for a file name's extension; "application/octet-stream" when none is known.
  static std::string mimeType(std::string_view name);

  // The file's name, the whole text, or the link.
  const std::string& displayName() const;
  const File* file() const { return std::get_if<File>(&value); }

  bool operator==(const OutgoingItem&) const = default;
};

}  // namespace velto
