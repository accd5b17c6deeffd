#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TLSTestClient.hpp"
#include "kit/VeltoHeader.hpp"
#include "kit/WireBodies.hpp"

namespace velto::testing {

// An offer of a text from a sender that shows no token, sent from `source` to the receiver at
// `host` and `port` on a connection kept for its answer.
inline std::unique_ptr<TLSTestClient> offerFrom(std::uint16_t port, const std::string& source,
                                                const std::string& host = "127.0.0.1") {
  auto client = std::make_unique<TLSTestClient>(port, TLSTestClient::Options{.host = host, .source = source});
  const std::vector<std::pair<std::string, std::string>> stranger{
      {std::string(VeltoHeader::id), std::string(64, 'e')},
      {std::string(VeltoHeader::name), "Stranger"},
      {std::string(VeltoHeader::platform), "android"}};
  EXPECT_TRUE(client->send(
      httpRequest("POST", "/v1/transfers", stranger, toJSON(TransferOffer{{OfferItem::makeText("t", "hello")}}).dump())));
  return client;
}

}  // namespace velto::testing
