#pragma once

// The JSON bodies of the HTTPS peer API, shared by the receiver and the client.
// Each body has `toJSON` and a strict `fromJSON`; `json::decode<T>(text)` reads one from text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Json.hpp"

namespace velto {

struct InfoResponse {
  std::int64_t v = 0;
  std::string id;
  std::string name;
  std::string platform;
  bool receiving = false;
  bool operator==(const InfoResponse&) const = default;
};

struct PairStartRequest {
  std::string id;
  std::string name;
  std::string platform;
  std::string cert;
  std::string commit;
  bool operator==(const PairStartRequest&) const = default;
};

struct PairStartResponse {
  std::string session;
  std::string nonce;
  bool operator==(const PairStartResponse&) const = default;
};

struct PairConfirmRequest {
  std::string session;
  std::string nonce;
  std::string token;
  std::string sig;
  bool operator==(const PairConfirmRequest&) const = default;
};

struct PairResponse {
  bool accepted = false;
  std::string token;
  std::string name;
  std::string platform;
  bool operator==(const PairResponse&) const = default;
};

struct ErrorResponse {
  std::string error;
  bool operator==(const ErrorResponse&) const = default;
};

struct TransferAccepted {
  std::string transferId;
  bool operator==(const TransferAccepted&) const = default;
};

enum class OfferItemKind { file, text, url };
std::optional<OfferItemKind> offerItemKindFromRaw(std::string_view raw);
std::string_view rawValue(OfferItemKind kind);

struct OfferItem {
  std::string id;
  OfferItemKind kind = OfferItemKind::file;
  std::optional<std::string> name;
  std::optional<std::int64_t> size;
  std::optional<std::string> mime;
  std::optional<std::string> text;
  std::optional<std::string> url;

  static OfferItem makeFile(std::string id, std::string name, std::int64_t size, std::string mime);
  static OfferItem makeText(std::string id, std::string text);
  static OfferItem makeURL(std::string id, std::string url);

  // Whether the receiver may take this item (ids of 1 byte to 128 characters; the kind's fields present).
  bool isValid() const;
  // One line that shows the item: the file name, the first 80 characters of a text, or the
  // link, each cut to a preview (`Text::preview`): a peer may send a megabyte of any of them.
  std::string summary() const;

  bool operator==(const OfferItem&) const = default;
};

struct TransferOffer {
  std::vector<OfferItem> items;
  bool operator==(const TransferOffer&) const = default;
};

Json toJSON(const InfoResponse& value);
Json toJSON(const PairStartRequest& value);
Json toJSON(const PairStartResponse& value);
Json toJSON(const PairConfirmRequest& value);
Json toJSON(const PairResponse& value);
Json toJSON(const ErrorResponse& value);
Json toJSON(const TransferAccepted& value);
Json toJSON(const OfferItem& value);
Json toJSON(const TransferOffer& value);

bool fromJSON(const Json& json, InfoResponse& out);
bool fromJSON(const Json& json, PairStartRequest& out);
bool fromJSON(const Json& json, PairStartResponse& out);
bool fromJSON(const Json& json, PairConfirmRequest& out);
bool fromJSON(const Json& json, PairResponse& out);
bool fromJSON(const Json& json, ErrorResponse& out);
bool fromJSON(const Json& json, TransferAccepted& out);
bool fromJSON(const Json& json, OfferItem& out);
bool fromJSON(const Json& json, TransferOffer& out);

// The same as json::decode<TransferOffer>, but each item is decoded as soon as it is read, and
// the offer's document is never held whole: an offer may carry 10,000 items. Of an offer with
// more than `maxItems` items, every item is checked and the first `maxItems` + 1 are kept:
// enough to tell that it has too many.
std::optional<TransferOffer> decodeTransferOffer(std::string_view text, std::size_t maxItems);

// Compact JSON text of any body.
template <class T>
std::string encodeJSON(const T& value) {
  return json::encode(toJSON(value));
}

}  // namespace velto
