// What the browser reads from the network: any host on the link may announce a "_velto._tcp"
// service with any TXT data. Whatever the announcements:
// - reading a TXT record never reads past it, and a value read is a piece of the record;
// - a value written with `append` reads back as a prefix of itself, whole characters only,
//   in an entry of at most 255 bytes;
// - the browser lists only devices whose TXT record speaks this protocol version and names a
//   device id other than this device's, each id once, every name valid UTF-8, and no more
//   devices than announcements.

#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "FuzzInput.hpp"
#include "discovery/TXTRecord.hpp"
#include "discovery/VeltoBrowser.hpp"
#include "kit/Text.hpp"
#include "kit/Velto.hpp"
#include "kit/VeltoCrypto.hpp"

namespace {

using velto::fuzz::require;

const std::string ownID(64, 'a');

velto::Bytes bytesOf(std::string_view text) { return velto::Bytes(text.begin(), text.end()); }

void checkAppend(std::string_view key, std::string_view value) {
  velto::Bytes record;
  velto::TXTRecord::append(record, key, value);
  if (record.empty()) return;
  require(record.size() == std::size_t(record[0]) + 1, "one entry, its length first");
  require(record[0] <= velto::TXTRecord::maxEntryBytes, "an entry holds at most 255 bytes");
  if (key.empty() || key.find('=') != key.npos) return;
  const auto read = velto::TXTRecord::value(record, key);
  if (!read) return;
  require(value.substr(0, read->size()) == *read, "a value reads back as a prefix of itself");
  if (velto::Text::isValidUTF8(value)) require(velto::Text::isValidUTF8(*read), "a value is cut between characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velto::fuzz::FuzzInput input(data, size);
  std::vector<velto::BrowseResult> results;
  const auto count = static_cast<std::size_t>(input.byte() % 8);
  for (std::size_t i = 0; i < count && !input.empty(); ++i) {
    velto::BrowseResult result;
    result.endpoint.name = std::string(input.piece());
    result.endpoint.type = "_velto._tcp";
    result.endpoint.domain = "local";
    result.endpoint.interfaceIndex = input.byte();
    const auto txt = input.piece();
    if (!txt.empty() || input.byte() % 2 == 0) result.txt = bytesOf(txt);
    results.push_back(std::move(result));
  }

  for (const auto& result : results) {
    if (!result.txt) continue;
    for (const char* key : {"v", "id", "n", "p", "V", "ID"}) {
      const auto value = velto::TXTRecord::value(*result.txt, key);
      if (value) require(value->size() < result.txt->size(), "a value is a piece of its record");
    }
  }

  const auto devices = velto::VeltoBrowser::acceptedDevices(results, ownID);
  require(devices.size() <= results.size(), "no more devices than announcements");
  std::set<std::string> ids;
  for (const auto& device : devices) {
    require(velto::VeltoCrypto::isDeviceID(device.id), "a listed id is a device id");
    require(device.id != ownID, "this device is never listed");
    require(ids.insert(device.id).second, "each device is listed once");
    require(velto::Text::isValidUTF8(device.name), "a listed name is UTF-8");
  }

  const auto key = input.piece();
  checkAppend(key, input.rest());
  return 0;
}
