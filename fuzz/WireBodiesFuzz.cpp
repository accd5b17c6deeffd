// Every JSON body of the peer API, read from untrusted bytes: decoding never crashes, and a
// body that decodes survives its own encoding unchanged, so what the receiver answers is
// what the client reads and the other way round.

#include <optional>

#include "FuzzCheck.hpp"
#include "kit/Text.hpp"
#include "kit/WireBodies.hpp"

namespace {

using velto::fuzz::require;

template <class Body>
std::optional<Body> roundTrip(std::string_view input) {
  auto body = velto::json::decode<Body>(input);
  if (!body) return body;
  const std::string encoded = velto::encodeJSON(*body);
  require(velto::Text::isValidUTF8(encoded), "an encoded body is UTF-8");
  const auto again = velto::json::decode<Body>(encoded);
  require(again.has_value(), "an encoded body decodes");
  require(*again == *body, "an encoded body decodes to the same value");
  return body;
}

void checkOfferItems(const std::optional<velto::TransferOffer>& offer) {
  if (!offer) return;
  for (const auto& item : offer->items) {
    const std::string summary = item.summary();
    require(velto::Text::isValidUTF8(summary), "an item's summary is UTF-8");
    if (item.isValid()) require(!item.id.empty(), "a valid item has an id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = velto::fuzz::text(data, size);
  roundTrip<velto::InfoResponse>(input);
  roundTrip<velto::PairStartRequest>(input);
  roundTrip<velto::PairStartResponse>(input);
  roundTrip<velto::PairConfirmRequest>(input);
  roundTrip<velto::PairResponse>(input);
  roundTrip<velto::ErrorResponse>(input);
  roundTrip<velto::TransferAccepted>(input);
  roundTrip<velto::OfferItem>(input);
  checkOfferItems(roundTrip<velto::TransferOffer>(input));
  return 0;
}
