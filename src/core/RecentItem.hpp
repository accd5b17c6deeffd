#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Date.hpp"
#include "kit/Json.hpp"

namespace velto {

// One line of the recent items: something received from or sent to another device. Stored
// as one JSON object of the list under "velto.recents".
struct RecentItem {
  enum class Direction { received, sent };
  enum class Kind { file, photo, text, url };

  std::string id;  // a UUID in upper-case canonical text
  Date date;
  Direction direction = Direction::received;
  Kind kind = Kind::file;
  std::string title;     // the line shown for the item
  std::string peerName;  // the other device as the user knows it
  std::optional<std::string> path;  // where a received file lies
  std::optional<std::string> url;   // a received link
  std::optional<std::string> text;  // a received text, whole
  std::optional<std::int64_t> size;  // a received file's size as the sender stated it

  // How many characters of a received text its title shows.
  static constexpr std::size_t receivedTextTitleLength = 120;
  // The longest text or link an item keeps for "Copy" and "Open": the list is held, drawn and
  // stored whole at each change, and a paired device may send a megabyte at a time. A longer
  // one was delivered whole when it came; its item keeps the title alone.
  static constexpr std::size_t maxKeptBytes = 64 * 1024;

  // A new item (fresh id, now) of the given direction and kind.
  static RecentItem make(Direction direction, Kind kind, std::string title, std::string peerName);

  // The item as the list keeps it: title and peer name cut to previews (`Text::preview`), a
  // text or link longer than `maxKeptBytes` left out.
  RecentItem bounded() &&;

  bool operator==(const RecentItem&) const = default;
};

// An item as the list holds it: shared by every copy of the list, never changed.
using SharedRecentItem = std::shared_ptr<const RecentItem>;

std::string_view rawValue(RecentItem::Direction direction);
std::string_view rawValue(RecentItem::Kind kind);

// Keys "id", "date", "direction", "kind", "title", "peerName", then "path", "url", "text" and
// "size" when present. Reading requires the first six (a known direction and kind, an id that
// is a UUID) and takes a missing or null optional as absent.
Json toJSON(const RecentItem& item);
bool fromJSON(const Json& value, RecentItem& item);

}  // namespace velto
