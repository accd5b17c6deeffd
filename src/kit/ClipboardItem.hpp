#pragma once

// A clipboard item as devices push and serve it: the same content in one or more
// representations, with the capturing device, the capture time and a content hash that
// every peer computes alike. `ClipboardItem::decode(text)` reads one from text (as
// `json::decode<ClipboardItem>` does, without a document of the whole text in between);
// readers must check `isValid()` before they trust it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Json.hpp"
#include "platform/Bytes.hpp"

namespace velto {

// One representation of the copied content. Which fields a kind uses:
// text and html `text`; url `url`; inline image `mime`, `size`, `data`;
// lazy image `mime`, `size`, `lazy`, `rep`; file `name`, `size`, `lazy`, `rep` (and `mime`).
struct ClipRep {
  enum class Kind { text, html, url, image, file };

  // Every field has an initialiser so that callers may name only the fields they set.
  Kind type = Kind::text;
  std::optional<std::string> text{};
  std::optional<std::string> url{};
  std::optional<std::string> mime{};
  std::optional<std::string> name{};
  std::optional<std::int64_t> size{};
  // Inline content in standard base64.
  std::optional<std::string> data{};
  // True when the content is fetched on demand under `rep`.
  std::optional<bool> lazy{};
  std::optional<std::string> rep{};

  static ClipRep makeText(std::string text);
  static ClipRep makeHTML(std::string html);
  static ClipRep makeURL(std::string url);
  // An inline image: its size and base64 content come from the bytes.
  static ClipRep makeImage(const Bytes& bytes, std::string mime);
  static ClipRep makeLazyImage(std::string mime, std::int64_t size, std::string rep);
  static ClipRep makeFile(std::string name, std::int64_t size, std::optional<std::string> mime, std::string rep);

  // The inline content; none when `data` is absent or not valid base64.
  std::optional<Bytes> bytes() const;
  // The inline content's length once decoded; none when `data` is absent or not valid base64.
  // Checks every character without holding the content.
  std::optional<std::size_t> inlineSize() const;
  // Hands the inline content over decoded, a piece at a time, without holding it whole; false
  // (after some pieces, perhaps) when `data` is absent or not valid base64.
  bool forEachInlinePiece(const std::function<void(std::span<const std::uint8_t>)>& piece) const;
  bool isLazy() const { return lazy.value_or(false); }
  bool isValid() const;

  // 1 to 64 ASCII letters (either case), digits or "-".
  static bool isRepID(const std::optional<std::string>& rep);

  bool operator==(const ClipRep&) const = default;
};

std::optional<ClipRep::Kind> clipRepKindFromRaw(std::string_view raw);
std::string_view rawValue(ClipRep::Kind kind);

struct ClipboardItem {
  std::string id;
  // Device id of the device that captured the content.
  std::string origin;
  // Kept as built or as received; only `isValid` checks it against `reps`.
  std::string hash;
  // Capture time in milliseconds since 1970-01-01 00:00 UTC, set by the origin.
  std::int64_t ts = 0;
  // In the origin's order of preference.
  std::vector<ClipRep> reps;

  ClipboardItem() = default;
  // Computes `hash` from `reps`.
  ClipboardItem(std::string id, std::string origin, std::int64_t ts, std::vector<ClipRep> reps);

  bool isValid() const;
  // Reads an item from JSON text as `json::decode<ClipboardItem>` does, but each
  // representation's strings are moved out of the text's parse, never copied, and no document
  // of the whole text is built: decoding costs the text and the item, no more.
  static std::optional<ClipboardItem> decode(std::string_view text);
  // The memory the item's strings hold (their capacity), which a body's budget counts.
  std::size_t heldBytes() const;
  // The bytes its inline representations hold once decoded (their stated sizes, which a valid
  // item's content matches): what the application that takes it decodes.
  std::size_t inlineBytes() const;
  // 1 to 64 bytes of "0"-"9", "a"-"z" and "-".
  static bool isItemID(std::string_view text);
  bool hasLazyReps() const;
  // One line for notices: a file count, "An image", the link or text (with previews) or a
  // neutral word.
  std::string summary(bool previews) const;
  // The text on one line, cut to 40 characters with "…" when longer.
  static std::string preview(std::string_view text);

  bool operator==(const ClipboardItem&) const = default;
};

Json toJSON(const ClipRep& value);
Json toJSON(const ClipboardItem& value);
bool fromJSON(const Json& json, ClipRep& out);
bool fromJSON(const Json& json, ClipboardItem& out);

}  // namespace velto
