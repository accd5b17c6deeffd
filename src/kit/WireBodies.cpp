/*
 * Turns the bodies of the peer API into JSON and back, and builds and checks the items of an
 * offer. Reading goes field by field and answers false at the first field whose reader fails, with
 * earlier fields possibly already stored, so the output counts only after true. Decoding checks
 * the shape alone, and isValid holds the further rules an item must meet. Offers can be read from
 * a whole document or as a stream, and both ways share the item decoder.
 */
#include "kit/WireBodies.hpp"

#include <algorithm>

#include "kit/Text.hpp"

namespace velto {

using namespace json;

// Exact, case-sensitive match, so "File" is none; the item decoder then refuses the item.
std::optional<OfferItemKind> offerItemKindFromRaw(std::string_view raw) {
  if (raw == "file") return OfferItemKind::file;
  if (raw == "text") return OfferItemKind::text;
  if (raw == "url") return OfferItemKind::url;
  return std::nullopt;
}

std::string_view rawValue(OfferItemKind kind) {
  switch (kind) {
    case OfferItemKind::file: return "file";
    case OfferItemKind::text: return "text";
    case OfferItemKind::url: return "url";
  }
  return "file";
}

// Sets only the fields that belong to a file, leaving text and url absent; the other two makers
// likewise fill just their own. No checks happen here: a negative size is stored and found by
// isValid.
OfferItem OfferItem::makeFile(std::string id, std::string name, std::int64_t size, std::string mime) {
  OfferItem item;
  item.id = std::move(id);
  item.kind = OfferItemKind::file;
  item.name = std::move(name);
  item.size = size;
  item.mime = std::move(mime);
  return item;
}

OfferItem OfferItem::makeText(std::string id, std::string text) {
  OfferItem item;
  item.id = std::move(id);
  item.kind = OfferItemKind::text;
  item.text = std::move(text);
  return item;
}

OfferItem OfferItem::makeURL(std::string id, std::string url) {
  OfferItem item;
  item.id = std::move(id);
  item.kind = OfferItemKind::url;
  item.url = std::move(url);
  return item;
}

bool OfferItem::isValid() const {
  // The limit counts characters, not bytes, so an id of 128 two-byte characters passes though it
  // takes 256 bytes.
  if (id.empty() || Text::characterCount(id) > 128) return false;
  switch (kind) {
    // A file of size 0 is valid, and mime may be absent. For texts and links presence is enough:
    // an empty string passes.
    case OfferItemKind::file: return name.has_value() && size.has_value() && *size >= 0;
    case OfferItemKind::text: return text.has_value();
    case OfferItemKind::url: return url.has_value();
  }
  return false;
}

std::string OfferItem::summary() const {
  switch (kind) {
    case OfferItemKind::file: return name ? Text::preview(*name) : std::string("file");
    case OfferItemKind::text: return text ? Text::preview(Text::prefixCharacters(*text, 80)) : std::string();
    case OfferItemKind::url: return url ? Text::preview(*url) : std::string();
  }
  return {};
}

Json toJSON(const InfoResponse& value) {
  return Json{{"v", value.v}, {"id", value.id}, {"name", value.name}, {"platform", value.platform},
              {"receiving", value.receiving}};
}

Json toJSON(const PairStartRequest& value) {
  return Json{{"id", value.id}, {"name", value.name}, {"platform", value.platform}, {"cert", value.cert},
              {"commit", value.commit}};
}

Json toJSON(const PairStartResponse& value) { return Json{{"session", value.session}, {"nonce", value.nonce}}; }

Json toJSON(const PairConfirmRequest& value) {
  return Json{{"session", value.session}, {"nonce", value.nonce}, {"token", value.token}, {"sig", value.sig}};
}

Json toJSON(const PairResponse& value) {
  return Json{{"accepted", value.accepted}, {"token", value.token}, {"name", value.name},
              {"platform", value.platform}};
}

Json toJSON(const ErrorResponse& value) { return Json{{"error", value.error}}; }

Json toJSON(const TransferAccepted& value) { return Json{{"transferId", value.transferId}}; }

Json toJSON(const OfferItem& value) {
  Json object{{"id", value.id}, {"kind", std::string(rawValue(value.kind))}};
  putOptional(object, "name", value.name);
  putOptional(object, "size", value.size);
  putOptional(object, "mime", value.mime);
  putOptional(object, "text", value.text);
  putOptional(object, "url", value.url);
  return object;
}

Json toJSON(const TransferOffer& value) {
  Json items = Json::array();
  for (const auto& item : value.items) items.push_back(toJSON(item));
  return Json{{"items", std::move(items)}};
}

bool fromJSON(const Json& json, InfoResponse& out) {
  return json.is_object() && requiredInt64(json, "v", out.v) && requiredString(json, "id", out.id) &&
         requiredString(json, "name", out.name) && requiredString(json, "platform", out.platform) &&
         requiredBool(json, "receiving", out.receiving);
}

bool fromJSON(const Json& json, PairStartRequest& out) {
  return json.is_object() && requiredString(json, "id", out.id) && requiredString(json, "name", out.name) &&
         requiredString(json, "platform", out.platform) && requiredString(json, "cert", out.cert) &&
         requiredString(json, "commit", out.commit);
}

bool fromJSON(const Json& json, PairStartResponse& out) {
  return json.is_object() && requiredString(json, "session", out.session) && requiredString(json, "nonce", out.nonce);
}

bool fromJSON(const Json& json, PairConfirmRequest& out) {
  return json.is_object() && requiredString(json, "session", out.session) &&
         requiredString(json, "nonce", out.nonce) && requiredString(json, "token", out.token) &&
         requiredString(json, "sig", out.sig);
}

bool fromJSON(const Json& json, PairResponse& out) {
  return json.is_object() && requiredBool(json, "accepted", out.accepted) &&
         requiredString(json, "token", out.token) && requiredString(json, "name", out.name) &&
         requiredString(json, "platform", out.platform);
}

bool fromJSON(const Json& json, ErrorResponse& out) {
  return json.is_object() && requiredString(json, "error", out.error);
}

bool fromJSON(const Json& json, TransferAccepted& out) {
  return json.is_object() && requiredString(json, "transferId", out.transferId);
}

bool fromJSON(const Json& json, OfferItem& out) {
  std::string kind;
  if (!json.is_object() || !requiredString(json, "id", out.id) || !requiredString(json, "kind", kind)) return false;
  // The kind is read as text first, since an unknown word must fail the item and not leave the
  // default kind, file, in place.
  const auto parsedKind = offerItemKindFromRaw(kind);
  if (!parsedKind) return false;
  out.kind = *parsedKind;
  return optionalString(json, "name", out.name) && optionalInt64(json, "size", out.size) &&
         optionalString(json, "mime", out.mime) && optionalString(json, "text", out.text) &&
         optionalString(json, "url", out.url);
}

bool fromJSON(const Json& json, TransferOffer& out) {
  if (!json.is_object()) return false;
  const auto items = json.find("items");
  if (items == json.end() || !items->is_array()) return false;
  // Whatever the caller's list held goes, so a reused object does not mix two offers. An empty
  // array succeeds with no items.
  out.items.clear();
  out.items.reserve(items->size());
  for (const auto& element : *items) {
    OfferItem item;
    if (!fromJSON(element, item)) return false;
    out.items.push_back(std::move(item));
  }
  return true;
}

std::optional<TransferOffer> decodeTransferOffer(std::string_view text, std::size_t maxItems) {
  TransferOffer out;
  // Each item is an object inside the offer's own: the text's braces bound their count, and
  // reserving that much spares the copies of a growing list (strings may hold braces too, hence
  // the cap). Of a usual offer the list is then exactly full, and keeping it needs no copy.
  const auto kept = maxItems + 1;  // one more than allowed tells that there were too many
  const auto braces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
  // With maxItems 2, an offer of five items has six braces, so min(5, 3) reserves three places.
  // Without the test for zero, 0 - 1 would wrap around to a huge count.
  out.items.reserve(std::min<std::size_t>(braces > 0 ? braces - 1 : 0, kept));
  bool itemsValid = true;  // those of the last "items" array, which is the one that counts
  const ArrayStream stream{"items",
                           [&] {
                             // A second "items" array starts afresh: neither the items nor a
                             // failure of the first carry over.
                             out.items.clear();
                             itemsValid = true;
                           },
                           [&](Json element) {
                             OfferItem item;
                             // After a bad item the rest of the array is skipped, as the offer is
                             // already refused unless another array begins.
                             if (!itemsValid) return;
                             itemsValid = fromJSON(element, item);
                             // Items past the cap are still decoded, so a bad one there also fails
                             // the offer, but they are then dropped.
                             if (itemsValid && out.items.size() < kept) out.items.push_back(std::move(item));
                           }};
  try {
    const auto value = parse(text, stream);
    if (!value || !value->is_object() || !itemsValid) return std::nullopt;
    // The items went to the list through the stream, so the document is asked only whether "items"
    // is there as an array; without this, an object lacking it would pass for an empty offer.
    const auto items = value->find("items");
    if (items == value->end() || !items->is_array()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Spare room remains when strings hold braces: one item with the text "{{" makes four braces and
  // up to three places for a single item.
  out.items.shrink_to_fit();  // held for as long as the user takes to answer
  return out;
}

}  // namespace velto
