#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velto {

// MIME types by file-name extension, from the system's table (/etc/mime.types): one type per
// line, followed by the extensions that it claims. The first type that claims an extension
// wins; extensions match without regard to case.
class MimeTypes {
 public:
  static constexpr std::string_view fallback = "application/octet-stream";

  // The table read from `text` in the format of /etc/mime.types.
  static MimeTypes parse(std::string_view text);
  // The system's table, read once; empty when it cannot be read.
  static const MimeTypes& system();

  // The type for the extension of the last path component of `name` (after its last "."),
  // else `fallback`.
  std::string forFileName(std::string_view name) const;
  // The first extension that the table lists for the type (parameters such as ";charset=" and
  // case do not count), without the dot; none for a type it does not list.
  std::optional<std::string> preferredExtension(std::string_view mime) const;

 private:
  std::unordered_map<std::string, std::string> byExtension_;
  std::unordered_map<std::string, std::string> preferredExtension_;
};

}  // namespace velto
