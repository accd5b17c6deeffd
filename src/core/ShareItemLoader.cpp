#include "core/ShareItemLoader.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "client/MimeTypes.hpp"
#include "kit/FileNaming.hpp"
#include "kit/Text.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "platform/Folders.hpp"
#include "platform/InstanceFolder.hpp"

namespace velto {
namespace {

// The MIME type without parameters, lowercased.
std::string essence(std::string_view mime) {
  if (const auto parameters = mime.find(';'); parameters != std::string_view::npos) mime = mime.substr(0, parameters);
  while (!mime.empty() && (mime.back() == ' ' || mime.back() == '\t')) mime.remove_suffix(1);
  return Ascii::lowercase(mime);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Formats that only point at something: never sent as data of their own.
bool isLinkFormat(const std::string& type) {
  return type == "text/uri-list" || type == "text/x-moz-url" || type == "x-special/gnome-copied-files";
}

struct CurlURL {
  CURLU* handle = curl_url();
  ~CurlURL() { curl_url_cleanup(handle); }
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

// One URI of a list: a local file's path, or a link as it was written.
struct SharedURI {
  std::optional<std::filesystem::path> file;
  std::string link;
};

std::optional<SharedURI> parseURI(const std::string& text) {
  CurlURL url;
  if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const auto scheme = url.part(CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  if (Ascii::lowercase(*scheme) != "file") return SharedURI{std::nullopt, text};
  // Only this machine's files: no host, or "localhost".
  const auto host = url.part(CURLUPART_HOST).value_or("");
  if (!host.empty() && Ascii::lowercase(host) != "localhost") return std::nullopt;
  auto path = url.part(CURLUPART_PATH, CURLU_URLDECODE);
  if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
  return SharedURI{std::filesystem::path(*path), text};
}

// The URIs of a "text/uri-list" (or of the file managers' copied-files list, whose first line
// says "copy" or "cut"), in order; comment lines and what is no URI are left out.
std::vector<SharedURI> urisOf(const SharedItem& item) {
  std::vector<SharedURI> uris;
  const auto* list = item.format("text/uri-list");
  const bool copiedFiles = !list && (list = item.format("x-special/gnome-copied-files"));
  const auto* mozURL = item.format("text/x-moz-url");
  if (!list && !mozURL) return uris;
  std::istringstream lines(textOf(list ? list->data : mozURL->data));
  bool first = true;
  for (std::string line; std::getline(lines, line); first = false) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (copiedFiles && first && (line == "copy" || line == "cut")) continue;
    if (line.empty() || line.front() == '#') continue;
    if (auto uri = parseURI(line)) uris.push_back(std::move(*uri));
    // The Mozilla form is the link, then its title.
    if (!list) break;
  }
  return uris;
}

// A file sent from where it lies; anything but a regular file gives nothing.
std::optional<OutgoingItem> localFile(const std::filesystem::path& path) {
  try {
    return OutgoingItem::makeFile(path);
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

// The plain text of an item whose formats are all text, when it is valid UTF-8.
std::optional<std::string> plainText(const SharedItem& item) {
  const bool allText = std::all_of(item.formats.begin(), item.formats.end(), [](const SharedItem::Format& format) {
    const auto type = essence(format.mime);
    return startsWith(type, "text/") || type == "utf8_string" || type == "string";
  });
  if (!allText) return std::nullopt;
  const auto* format = item.format("text/plain");
  if (!format) format = item.format("UTF8_STRING");
  if (!format) return std::nullopt;
  auto text = textOf(format->data);
  if (!Text::isValidUTF8(text)) return std::nullopt;
  return text;
}

// The name for data of this type: the suggested one, else a name for its kind, with the
// type's usual extension when the name has none.
std::string dataName(const SharedItem& item, const std::string& type) {
  std::string name = item.suggestedName.value_or("");
  if (name.empty())
    name = startsWith(type, "image/") ? ShareItemLoader::unnamedImage : ShareItemLoader::unnamedData;
  if (std::filesystem::path(name).extension().empty()) {
    if (const auto extension = MimeTypes::system().preferredExtension(type); extension && !extension->empty())
      name += "." + *extension;
  }
  return name;
}

}  // namespace

// --- SharedItem ---

SharedItem SharedItem::files(const std::vector<std::filesystem::path>& paths) {
  std::string list;
  for (const auto& path : paths) {
    char* escaped = curl_easy_escape(nullptr, path.c_str(), static_cast<int>(path.native().size()));
    std::string uri = escaped ? escaped : "";
    curl_free(escaped);
    // Slashes separate the path's parts; they stay as they are.
    std::string unescapedSlashes;
    for (std::size_t i = 0; i < uri.size(); ++i) {
      if (uri.compare(i, 3, "%2F") == 0) {
        unescapedSlashes += '/';
        i += 2;
      } else {
        unescapedSlashes += uri[i];
      }
    }
    list += "file://" + unescapedSlashes + "\r\n";
  }
  return uriList(list);
}

SharedItem SharedItem::uriList(std::string_view list) { return data("text/uri-list", bytesOf(list)); }

std::optional<SharedItem> SharedItem::link(std::string_view uri) {
  const std::string text(uri);
  if (text.find_first_of("\r\n") != std::string::npos || !parseURI(text)) return std::nullopt;
  return uriList(text);
}

SharedItem SharedItem::text(std::string_view text) { return data("text/plain;charset=utf-8", bytesOf(text)); }

SharedItem SharedItem::data(std::string mime, Bytes data, std::optional<std::string> suggestedName) {
  SharedItem item;
  item.formats.push_back(Format{std::move(mime), std::move(data)});
  item.suggestedName = std::move(suggestedName);
  return item;
}

const SharedItem::Format* SharedItem::format(std::string_view mime) const {
  const auto wanted = essence(mime);
  for (const auto& format : formats)
    if (essence(format.mime) == wanted) return &format;
  return nullptr;
}

// --- ShareItemLoader ---

struct ShareItemLoader::Folder {
  std::mutex lock;
  std::optional<InstanceFolder> claim;
};

ShareItemLoader::ShareItemLoader() : folder_(std::make_shared<Folder>()) {}

asio::awaitable<std::vector<OutgoingItem>> ShareItemLoader::load(Runtime runtime, std::vector<SharedItem> items,
                                                                  std::stop_token stop) const {
  const auto job = [loader = *this, items = std::move(items), stop = std::move(stop)] {
    std::vector<OutgoingItem> loaded;
    for (const auto& item : items) {
      if (stop.stop_requested()) break;
      auto some = loader.loadNow(item);
      loaded.insert(loaded.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return loaded;
  };
  auto loading = runtime.runBlocking(job);
  co_return co_await std::move(loading);
}

std::vector<OutgoingItem> ShareItemLoader::loadNow(const SharedItem& item) const {
  std::vector<OutgoingItem> items;
  const auto uris = urisOf(item);
  const bool hasFiles = std::any_of(uris.begin(), uris.end(), [](const SharedURI& uri) { return uri.file.has_value(); });

  // Local files first: the file itself is better than any form of it that the source renders.
  if (hasFiles) {
    for (const auto& uri : uris) {
      if (!uri.file) continue;
      if (auto file = localFile(*uri.file)) items.push_back(std::move(*file));
    }
    return items;
  }

  // A web link, unless it came with an image or a film: then that is what was meant.
  const bool hasPicture = std::any_of(item.formats.begin(), item.formats.end(), [](const SharedItem::Format& format) {
    const auto type = essence(format.mime);
    return startsWith(type, "image/") || startsWith(type, "video/");
  });
  if (!uris.empty() && !hasPicture) {
    for (const auto& uri : uris) items.push_back(OutgoingItem::makeURL(uri.link));
    return items;
  }

  if (auto text = plainText(item)) {
    items.push_back(OutgoingItem::makeText(std::move(*text)));
    return items;
  }

  // Data of its own: the first format that is more than a pointer to something else.
  for (const auto& format : item.formats) {
    if (isLinkFormat(essence(format.mime))) continue;
    if (auto written = writeData(item, format)) items.push_back(std::move(*written));
    break;
  }
  return items;
}

std::optional<OutgoingItem> ShareItemLoader::writeData(const SharedItem& item, const SharedItem::Format& format) const {
  try {
    const auto copy = writeToTemp(format.data, dataName(item, essence(format.mime)));
    return OutgoingItem::makeFile(copy);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path ShareItemLoader::newCopyFolder() const {
  std::lock_guard guard(folder_->lock);
  if (!folder_->claim) folder_->claim.emplace(InstanceFolder::claim(Folders::privateCacheFolder() / folderName));
  const auto folder = folder_->claim->path() / VeltoCrypto::randomUUID();
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path ShareItemLoader::copyToTemp(const std::filesystem::path& file, const std::string& name) const {
  const auto target = newCopyFolder() / FileNaming::sanitize(name);
  std::filesystem::copy_file(file, target);
  return target;
}

std::filesystem::path ShareItemLoader::writeToTemp(const Bytes& data, const std::string& name) const {
  const auto target = newCopyFolder() / FileNaming::sanitize(name);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out)
    throw std::filesystem::filesystem_error("cannot write the copy", target,
                                            std::make_error_code(std::errc::io_error));
  return target;
}

void ShareItemLoader::cleanTemp() const {
  std::lock_guard guard(folder_->lock);
  if (!folder_->claim) return;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_->claim->path(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace velto
