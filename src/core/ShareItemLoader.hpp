#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/OutgoingItem.hpp"
#include "platform/Bytes.hpp"
#include "runtime/Runtime.hpp"

namespace velto {

// One item as the desktop hands it over (a drop, a paste, the "Send to" helper's arguments):
// each of its formats as a MIME type with its bytes, in the order the source offered them,
// and the name the source suggests for data that has no file of its own.
struct SharedItem {
  struct Format {
    std::string mime;  // as offered, parameters and all ("text/plain;charset=utf-8")
    Bytes data;
    bool operator==(const Format&) const = default;
  };

  std::vector<Format> formats;
  std::optional<std::string> suggestedName;

  // Local files, as a "text/uri-list" of file URLs.
  static SharedItem files(const std::vector<std::filesystem::path>& paths);
  // A "text/uri-list" as a source gives it (file and web links, comment lines).
  static SharedItem uriList(std::string_view list);
  // One link (a web link, or a file:// URI of this machine), exactly as given; none when it is
  // not one valid link: a line break in it would make it a list of several.
  static std::optional<SharedItem> link(std::string_view uri);
  static SharedItem text(std::string_view text);
  // Data of one format, such as an image from the clipboard.
  static SharedItem data(std::string mime, Bytes data, std::optional<std::string> suggestedName = std::nullopt);

  // The first format of this MIME type (case and parameters aside), or none.
  const Format* format(std::string_view mime) const;

  bool operator==(const SharedItem&) const = default;
};

// Turns what the desktop hands over into the items a send takes: local files are sent from
// where they are (a large file is not copied first), web links become links, plain text
// becomes text, and data without a file of its own (an image from the clipboard, a dropped
// piece of data) is written into this process's outgoing folder and sent as a file.
//
//   ShareItemLoader loader;
//   auto items = co_await loader.load(runtime, {SharedItem::files(paths), SharedItem::text("hi")});
//
// The outgoing folder is "VeltoOutgoing" in Velto's private cache folder (per user, 0700),
// with a folder of this process's own inside it that no other process removes while this one
// runs; each copy gets a folder of its own there, so equal names never collide. Copies live
// until `cleanTemp`, or until the last copy of the loader goes.
//
// A folder, a missing file or anything else that is not a regular file gives no item: the
// protocol carries files, not folders.
//
// Concurrency: copies share one outgoing folder; every member may be called from any thread.
// `loadNow`, `copyToTemp` and `writeToTemp` block while they write: call them off the main
// executor, or use `load`, which runs them on the runtime's pool.
class ShareItemLoader {
 public:
  static constexpr std::string_view folderName = "VeltoOutgoing";
  // The name of data that comes without one: images, and anything else.
  static constexpr std::string_view unnamedImage = "Pasted image";
  static constexpr std::string_view unnamedData = "file";

  // Claims nothing until the first copy.
  ShareItemLoader();

  // The items of each shared item, in order; what gives nothing is left out. Never fails.
  // A stop request ends the loading before the next item: what loaded by then is returned.
  asio::awaitable<std::vector<OutgoingItem>> load(Runtime runtime, std::vector<SharedItem> items,
                                                  std::stop_token stop = {}) const;
  // The same, here and now.
  std::vector<OutgoingItem> loadNow(const SharedItem& item) const;

  // Copies the file into a new folder of the outgoing folder, under `name` made safe; returns
  // the copy. Throws std::filesystem::filesystem_error.
  std::filesystem::path copyToTemp(const std::filesystem::path& file, const std::string& name) const;
  // Writes the bytes the same way.
  std::filesystem::path writeToTemp(const Bytes& data, const std::string& name) const;
  // Removes every copy this process made; never fails.
  void cleanTemp() const;

 private:
  struct Folder;
  std::filesystem::path newCopyFolder() const;
  std::optional<OutgoingItem> writeData(const SharedItem& item, const SharedItem::Format& format) const;

  std::shared_ptr<Folder> folder_;
};

}  // namespace velto
