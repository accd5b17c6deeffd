/*
 * Builds, reads, checks and describes clipboard items. JSON comes in through `decode`, which moves
 * the representations' strings out of the parse, or through `fromJSON`, which copies them from a
 * document already built. Both readers check little more than the members' types, so `isValid` has
 * to run afterwards: it tests the ids and each representation, then recomputes the hash. The
 * length check of inline content uses `forEachInlinePiece`, as does the hash, so both see the same
 * decoded bytes.
 */
#include "kit/ClipboardItem.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "kit/ClipboardHash.hpp"
#include "kit/Text.hpp"
#include "kit/Velto.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Base64.hpp"

namespace velto {

using namespace json;

namespace {

constexpr std::size_t maxURLBytes = 8'192;
constexpr std::size_t maxFileNameBytes = 1'024;
constexpr std::size_t maxIDBytes = 64;
constexpr std::size_t maxReps = 1'000;
constexpr std::size_t previewCharacters = 40;

// Plain range checks rather than the <cctype> functions: those depend on the locale and are
// undefined for a negative char.
bool isDigitOrLowerASCII(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }
bool isUpperASCII(char c) { return c >= 'A' && c <= 'Z'; }

// Scalars that end a line. Each stands alone as a character (CR LF aside), so splitting at
// scalars gives the same pieces as splitting at characters once empty pieces are dropped.
bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
// Tab is a control character, not a space separator, so it is tested apart. The separator category
// also takes in the no-break and ideographic spaces.
bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The pieces between line breaks, empty ones dropped, joined by single spaces.
std::string joinLines(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  // Example: "a\r\n\nb". CR at 1 ends the piece "a"; the two LFs end empty pieces, which add
  // nothing; "b" from 4 to 5 closes after the loop, giving "a b".
  int32_t pieceStart = 0;
  int32_t i = 0;
  const auto endPiece = [&](int32_t end) {
    if (end > pieceStart) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(static_cast<std::size_t>(pieceStart), static_cast<std::size_t>(end - pieceStart)));
    }
  };
  while (i < length) {
    // U8_NEXT moves `i` past the whole scalar, so its start is kept: a piece ends before the break
    // and the next begins after it. Ill-formed bytes give a negative `c`, which is no line break
    // and stays in the piece.
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (isLineBreak(c)) {
      endPiece(start);
      pieceStart = i;
    }
  }
  // The text after the last break has no break to close it.
  endPiece(length);
  return out;
}

// Decoded a quantum-aligned slice at a time: small enough to stay out of the way, large enough
// that the slices cost nothing.
constexpr std::size_t inlinePieceText = 64 * 1024;

// Takes a string member out of an object, leaving it empty: a large value moves, never copies.
// A missing or null member leaves `out` empty; false only for a value that is not a string.
bool takeOptionalString(Json& object, std::string_view key, std::optional<std::string>& out) {
  // Cleared first, so that a reused `out` keeps no old value on any path.
  out.reset();
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = std::move(it->get_ref<std::string&>());
  return true;
}

// As fromJSON(Json, ClipRep), with the strings moved out of `json`.
bool takeRep(Json& json, ClipRep& out) {
  std::string type;
  if (!json.is_object() || !requiredString(json, "type", type)) return false;
  const auto kind = clipRepKindFromRaw(type);
  if (!kind) return false;
  out.type = *kind;
  // The chain stops at the first member of a wrong type, leaving `out` partly filled; the caller
  // drops it then.
  return takeOptionalString(json, "text", out.text) && takeOptionalString(json, "url", out.url) &&
         takeOptionalString(json, "mime", out.mime) && takeOptionalString(json, "name", out.name) &&
         optionalInt64(json, "size", out.size) && takeOptionalString(json, "data", out.data) &&
         optionalBool(json, "lazy", out.lazy) && takeOptionalString(json, "rep", out.rep);
}

std::size_t heldBy(const std::optional<std::string>& text) { return text ? text->capacity() : 0; }

std::string_view trimHorizontalSpace(std::string_view text) {
  return Text::trimScalars(text, [](char32_t c) { return isHorizontalSpace(static_cast<UChar32>(c)); });
}

}  // namespace

// The match is exact and case-sensitive. An unknown kind makes both readers refuse the whole item,
// not just the one representation.
std::optional<ClipRep::Kind> clipRepKindFromRaw(std::string_view raw) {
  if (raw == "text") return ClipRep::Kind::text;
  if (raw == "html") return ClipRep::Kind::html;
  if (raw == "url") return ClipRep::Kind::url;
  if (raw == "image") return ClipRep::Kind::image;
  if (raw == "file") return ClipRep::Kind::file;
  return std::nullopt;
}

// These words go into the JSON and into the content hash, so changing one would make this device's
// hashes differ from its peers'.
std::string_view rawValue(ClipRep::Kind kind) {
  switch (kind) {
    case ClipRep::Kind::text: return "text";
    case ClipRep::Kind::html: return "html";
    case ClipRep::Kind::url: return "url";
    case ClipRep::Kind::image: return "image";
    case ClipRep::Kind::file: return "file";
  }
  return "text";
}

ClipRep ClipRep::makeText(std::string text) { return ClipRep{.type = Kind::text, .text = std::move(text)}; }

ClipRep ClipRep::makeHTML(std::string html) { return ClipRep{.type = Kind::html, .text = std::move(html)}; }

ClipRep ClipRep::makeURL(std::string url) { return ClipRep{.type = Kind::url, .url = std::move(url)}; }

// `size` is the raw length, not that of the base64: 5 bytes give size 5 and 8 characters of
// `data`. `isValid` compares it with the decoded length.
ClipRep ClipRep::makeImage(const Bytes& bytes, std::string mime) {
  return ClipRep{.type = Kind::image,
                 .mime = std::move(mime),
                 .size = static_cast<std::int64_t>(bytes.size()),
                 .data = VeltoCrypto::base64(bytes)};
}

ClipRep ClipRep::makeLazyImage(std::string mime, std::int64_t size, std::string rep) {
  return ClipRep{.type = Kind::image, .mime = std::move(mime), .size = size, .lazy = true, .rep = std::move(rep)};
}

// `lazy` is set for every file, since `isValid` refuses a file without it.
ClipRep ClipRep::makeFile(std::string name, std::int64_t size, std::optional<std::string> mime, std::string rep) {
  return ClipRep{.type = Kind::file,
                 .mime = std::move(mime),
                 .name = std::move(name),
                 .size = size,
                 .lazy = true,
                 .rep = std::move(rep)};
}

std::optional<Bytes> ClipRep::bytes() const {
  if (!data) return std::nullopt;
  return VeltoCrypto::base64Decode(*data);
}

// Pieces counted before a failure are discarded with it. Present but empty `data` gives 0, not
// none.
std::optional<std::size_t> ClipRep::inlineSize() const {
  std::size_t size = 0;
  if (!forEachInlinePiece([&size](std::span<const std::uint8_t> piece) { size += piece.size(); })) return std::nullopt;
  return size;
}

bool ClipRep::forEachInlinePiece(const std::function<void(std::span<const std::uint8_t>)>& piece) const {
  if (!data) return false;
  const std::string_view text(*data);
  // Padded base64 comes in groups of four characters. With the total a multiple of 4 and the slice
  // length too, each slice, the last included, holds whole groups: 65,540 characters split into
  // 65,536 and 4, which decode separately to 49,152 bytes and at most 3.
  if (text.size() % 4 != 0) return false;
  for (std::size_t start = 0; start < text.size(); start += inlinePieceText) {
    const auto slice = text.substr(start, inlinePieceText);
    // Padding closes only the last quantum of the whole text, not of a slice.
    if (start + slice.size() < text.size() && slice.find('=') != std::string_view::npos) return false;
    const auto decoded = Base64::decode(slice);
    if (!decoded) return false;
    // The span points into `decoded`, which dies at the end of this turn, so the callback must use
    // or copy the bytes before it returns.
    piece(*decoded);
  }
  return true;
}

bool ClipRep::isRepID(const std::optional<std::string>& rep) {
  if (!rep || rep->empty() || rep->size() > maxIDBytes) return false;
  return std::all_of(rep->begin(), rep->end(),
                     [](char c) { return isDigitOrLowerASCII(c) || isUpperASCII(c) || c == '-'; });
}

bool ClipRep::isValid() const {
  switch (type) {
    case Kind::text:
    // The limit counts bytes, not characters. Empty text passes; absent text does not.
    case Kind::html: return text && text->size() <= static_cast<std::size_t>(Velto::maxClipboardText);
    case Kind::url: return url && url->size() <= maxURLBytes && Velto::webURL(url).has_value();
    case Kind::image: {
      // Presence is tested before each dereference, so the order within the condition matters.
      if (!mime || !mime->starts_with("image/") || !size || *size < 0) return false;
      if (isLazy()) return isRepID(rep);
      // Inline content is decoded to prove its stated size: size 5 with data that decodes to 6
      // bytes fails. A lazy image's size cannot be checked here and is taken as stated.
      const auto content = inlineSize();
      return content && static_cast<std::int64_t>(*content) == *size;
    }
    case Kind::file:
      return name && !name->empty() && name->size() <= maxFileNameBytes && size && *size >= 0 && isLazy() &&
             isRepID(rep);
  }
  return false;
}

// Members initialise in the order the struct declares them, whatever the order here. `hash` is
// declared before `reps`, so it is computed while the parameter still holds the list; declared
// after it, it would hash a moved-from vector.
ClipboardItem::ClipboardItem(std::string id, std::string origin, std::int64_t ts, std::vector<ClipRep> reps)
    : id(std::move(id)), origin(std::move(origin)), hash(ClipboardHash::compute(reps)), ts(ts), reps(std::move(reps)) {}

// Narrower than `isRepID`: upper-case letters are refused.
bool ClipboardItem::isItemID(std::string_view text) {
  if (text.empty() || text.size() > maxIDBytes) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return isDigitOrLowerASCII(c) || c == '-'; });
}

// The cheap checks on id, count and origin come first, because the later ones decode every inline
// image, the hash once more.
bool ClipboardItem::isValid() const {
  if (!isItemID(id)) return false;
  if (reps.empty() || reps.size() > maxReps) return false;
  if (!VeltoCrypto::isDeviceID(origin)) return false;
  if (!std::all_of(reps.begin(), reps.end(), [](const ClipRep& rep) { return rep.isValid(); })) return false;
  if (hash != ClipboardHash::compute(reps)) return false;
  // The views point into `reps`, which stays unchanged while the set lives. A failed insert means
  // that two representations share a rep id; those without one are skipped.
  std::unordered_set<std::string_view> repIDs;
  for (const auto& rep : reps)
    if (rep.rep && !repIDs.insert(*rep.rep).second) return false;
  return true;
}

std::optional<ClipboardItem> ClipboardItem::decode(std::string_view text) {
  ClipboardItem out;
  bool repsRead = true;
  const json::ArrayStream reps{
      "reps",
      [&] {
        // Clearing the list and the flag together means that a second start of the array discards
        // what the first gathered, its failure included.
        out.reps.clear();
        repsRead = true;
      },
      [&](Json element) {
        // After one bad element the rest are ignored, as the whole item is refused once the parse
        // ends.
        if (!repsRead) return;
        ClipRep rep;
        // A throw counts as a bad element instead of passing up through the parser.
        try {
          repsRead = takeRep(element, rep);
        } catch (const std::exception&) {
          repsRead = false;
        }
        if (repsRead) out.reps.push_back(std::move(rep));
      }};
  const auto value = json::parse(text, reps);
  if (!value || !repsRead) return std::nullopt;
  try {
    if (!value->is_object() || !requiredString(*value, "id", out.id) || !requiredString(*value, "origin", out.origin) ||
        !requiredString(*value, "hash", out.hash) || !requiredInt64(*value, "ts", out.ts))
      return std::nullopt;
    // Left empty by the parse when it was an array: its elements are in `out.reps`.
    const auto list = value->find("reps");
    // An empty `out.reps` alone cannot tell a missing or mistyped member from an empty array. The
    // first two are refused here; the empty array decodes and is left for `isValid` to refuse.
    if (list == value->end() || !list->is_array()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Growing by push_back can leave spare slots, which `heldBytes` would count.
  out.reps.shrink_to_fit();
  return out;
}

std::size_t ClipboardItem::heldBytes() const {
  // Capacities rather than lengths, unused slots of `reps` included, because that is the memory
  // held.
  std::size_t held = sizeof(ClipboardItem) + id.capacity() + origin.capacity() + hash.capacity() +
                     reps.capacity() * sizeof(ClipRep);
  for (const auto& rep : reps)
    held += heldBy(rep.text) + heldBy(rep.url) + heldBy(rep.mime) + heldBy(rep.name) + heldBy(rep.data) + heldBy(rep.rep);
  return held;
}

std::size_t ClipboardItem::inlineBytes() const {
  // Stated sizes are a peer's word until the item is found valid: their sum stops at the most a
  // count can hold rather than wrapping to a small cost.
  std::size_t bytes = 0;
  for (const auto& rep : reps)
    if (rep.type == ClipRep::Kind::image && rep.data && rep.size && *rep.size > 0) {
      const auto size = static_cast<std::uint64_t>(*rep.size);
      // Compared by subtraction, as the sum itself could wrap. With a 64-bit size_t, two sizes of
      // 2^63-1 make 2^64-2, leaving room for 1; a third size of 2 gives SIZE_MAX, and later ones
      // keep it there.
      bytes = size <= SIZE_MAX - bytes ? bytes + static_cast<std::size_t>(size) : SIZE_MAX;
    }
  return bytes;
}

bool ClipboardItem::hasLazyReps() const {
  return std::any_of(reps.begin(), reps.end(), [](const ClipRep& rep) { return rep.isLazy(); });
}

// Files win over images, images over links and links over text, whatever the list order: two files
// and an image give "2 files". Without previews no content is shown, and an item with only html
// reads "Text" either way.
std::string ClipboardItem::summary(bool previews) const {
  const auto ofKind = [](ClipRep::Kind kind) { return [kind](const ClipRep& rep) { return rep.type == kind; }; };
  const auto files = std::count_if(reps.begin(), reps.end(), ofKind(ClipRep::Kind::file));
  if (files == 1) return "1 file";
  if (files > 1) return std::to_string(files) + " files";
  if (std::any_of(reps.begin(), reps.end(), ofKind(ClipRep::Kind::image))) return "An image";
  const auto url = std::find_if(reps.begin(), reps.end(), ofKind(ClipRep::Kind::url));
  if (url != reps.end() && url->url) return previews ? preview(*url->url) : "A link";
  const auto text = std::find_if(reps.begin(), reps.end(), ofKind(ClipRep::Kind::text));
  if (text != reps.end() && text->text && previews) return preview(*text->text);
  return "Text";
}

std::string ClipboardItem::preview(std::string_view text) {
  // Lines are joined before the cut, so dropped breaks do not use up the 40 characters. `joined`
  // needs a name because `trimmed` is a view into it.
  const std::string joined = joinLines(Text::repairUTF8(text));
  const std::string_view trimmed = trimHorizontalSpace(joined);
  std::string head = Text::prefixCharacters(trimmed, previewCharacters);
  // `head` is a prefix of `trimmed`, so fewer bytes mean that something was cut: 41 letters give
  // 40 and the ellipsis, while exactly 40 stay as they are.
  if (head.size() < trimmed.size()) head.append("\u2026");
  return head;
}

Json toJSON(const ClipRep& value) {
  Json object{{"type", std::string(rawValue(value.type))}};
  putOptional(object, "text", value.text);
  putOptional(object, "url", value.url);
  putOptional(object, "mime", value.mime);
  putOptional(object, "name", value.name);
  putOptional(object, "size", value.size);
  putOptional(object, "data", value.data);
  putOptional(object, "lazy", value.lazy);
  putOptional(object, "rep", value.rep);
  return object;
}

// The hash is written as stored, not recomputed.
Json toJSON(const ClipboardItem& value) {
  Json reps = Json::array();
  for (const auto& rep : value.reps) reps.push_back(toJSON(rep));
  return Json{{"id", value.id},
              {"origin", value.origin},
              {"hash", value.hash},
              {"ts", value.ts},
              {"reps", std::move(reps)}};
}

bool fromJSON(const Json& json, ClipRep& out) {
  std::string type;
  if (!json.is_object() || !requiredString(json, "type", type)) return false;
  const auto kind = clipRepKindFromRaw(type);
  if (!kind) return false;
  out.type = *kind;
  return optionalString(json, "text", out.text) && optionalString(json, "url", out.url) &&
         optionalString(json, "mime", out.mime) && optionalString(json, "name", out.name) &&
         optionalInt64(json, "size", out.size) && optionalString(json, "data", out.data) &&
         optionalBool(json, "lazy", out.lazy) && optionalString(json, "rep", out.rep);
}

// On false, `out` may already hold some of the new values, so callers must not use it.
bool fromJSON(const Json& json, ClipboardItem& out) {
  if (!json.is_object() || !requiredString(json, "id", out.id) || !requiredString(json, "origin", out.origin) ||
      !requiredString(json, "hash", out.hash) || !requiredInt64(json, "ts", out.ts))
    return false;
  const auto reps = json.find("reps");
  if (reps == json.end() || !reps->is_array()) return false;
  // A reused `out` would otherwise keep its old representations ahead of the new ones.
  out.reps.clear();
  out.reps.reserve(reps->size());
  for (const auto& element : *reps) {
    ClipRep rep;
    if (!fromJSON(element, rep)) return false;
    out.reps.push_back(std::move(rep));
  }
  return true;
}

}  // namespace velto
