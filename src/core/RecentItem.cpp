/*
 * Builds, trims and serialises the entries of the recents list. Two tables pair each enum value
 * with its stored word, and both writing and reading go through them, so the two sides agree. A
 * new item starts in make, bounded cuts it to what the list may hold, and toJSON and fromJSON
 * carry it to an object and back.
 */
#include "core/RecentItem.hpp"

#include <algorithm>
#include <cctype>

#include "kit/Text.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

// These words are the stored form: after a change to one, fromJSON refuses items written with the
// old word.
constexpr std::pair<RecentItem::Direction, std::string_view> directions[] = {
    {RecentItem::Direction::received, "received"}, {RecentItem::Direction::sent, "sent"}};
constexpr std::pair<RecentItem::Kind, std::string_view> kinds[] = {
    {RecentItem::Kind::file, "file"}, {RecentItem::Kind::photo, "photo"}, {RecentItem::Kind::text, "text"},
    {RecentItem::Kind::url, "url"}};

// The match is exact, so "Photo" does not find "photo"; without a match, out keeps its former
// value.
template <class Enum, std::size_t N>
bool fromRaw(const std::pair<Enum, std::string_view> (&table)[N], const std::string& raw, Enum& out) {
  for (const auto& [value, name] : table) {
    if (raw == name) {
      out = value;
      return true;
    }
  }
  return false;
}

// Checks the 8-4-4-4-12 shape only; hex digits of either case pass.
bool isUUID(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string upperUUID() {
  auto id = VeltoCrypto::randomUUID();
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return id;
}

}  // namespace

RecentItem RecentItem::make(Direction direction, Kind kind, std::string title, std::string peerName) {
  RecentItem item;
  item.id = upperUUID();
  item.date = Date::now();
  item.direction = direction;
  item.kind = kind;
  item.title = std::move(title);
  item.peerName = std::move(peerName);
  return item;
}

RecentItem RecentItem::bounded() && {
  title = Text::preview(title);
  peerName = Text::preview(peerName);
  // The limit counts bytes: 65536 stay, while 65537 drop the whole text, not just its tail.
  if (text && text->size() > maxKeptBytes) text.reset();
  if (url && url->size() > maxKeptBytes) url.reset();
  return std::move(*this);
}

std::string_view rawValue(RecentItem::Direction direction) {
  for (const auto& [value, name] : directions)
    if (value == direction) return name;
  // Reached only by a value without a table row; toJSON would then write an empty word, which
  // fromRaw refuses.
  return {};
}

std::string_view rawValue(RecentItem::Kind kind) {
  for (const auto& [value, name] : kinds)
    if (value == kind) return name;
  return {};
}

Json toJSON(const RecentItem& item) {
  Json object{{"id", item.id},
              {"date", json::toJSON(item.date)},
              {"direction", rawValue(item.direction)},
              {"kind", rawValue(item.kind)},
              {"title", item.title},
              {"peerName", item.peerName}};
  json::putOptional(object, "path", item.path);
  json::putOptional(object, "url", item.url);
  json::putOptional(object, "text", item.text);
  json::putOptional(object, "size", item.size);
  return object;
}

bool fromJSON(const Json& value, RecentItem& item) {
  if (!value.is_object()) return false;
  std::string direction, kind;
  // The chain stops at the first failure, so each word is read before its lookup. A false return
  // can leave the item partly filled.
  return json::requiredString(value, "id", item.id) && isUUID(item.id) &&
         json::requiredDate(value, "date", item.date) && json::requiredString(value, "direction", direction) &&
         fromRaw(directions, direction, item.direction) && json::requiredString(value, "kind", kind) &&
         fromRaw(kinds, kind, item.kind) && json::requiredString(value, "title", item.title) &&
         json::requiredString(value, "peerName", item.peerName) && json::optionalString(value, "path", item.path) &&
         json::optionalString(value, "url", item.url) && json::optionalString(value, "text", item.text) &&
         json::optionalInt64(value, "size", item.size);
}

}  // namespace velto
